// JPEG through libjpeg(-turbo)'s scanline interface, read a row at a time from
// the input as it is decoded: straight to its luma (the Y of its YCbCr, the same
// weights as the grey rule's), or to RGB for the first sample. CMYK is refused:
// its grey would need a colour model this program does not have. A progressive
// picture's coefficients, which the library keeps for the whole picture until
// its last scan, are kept by us instead: in memory up to a bound, beyond it in a
// scratch file, a window of block rows at a time.
#include "picture/grey_rule.h"

#ifdef TESSARY_HAVE_JPEG
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "textio/scratch_file.h"
#endif

namespace tessary::picture::detail {

#ifdef TESSARY_HAVE_JPEG
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
// A file of endless scans is refused instead of read for hours.
constexpr int kScanLimit = 500;
// The library's own buffers are bounded; beyond this it would need a backing
// store, which Debian's build has not. The coefficients are not among them.
constexpr long kLibraryMemory = 1L << 30;
// A multi-scan picture's coefficients are held in memory up to this many bytes,
// and beyond it in a scratch file, each component's through a window of this
// share of it (or of the rows the library asks for at once, where more).
constexpr std::uint64_t kCoefficientMemory = 8 << 20;

// One component's coefficients for the whole picture, as the library's virtual
// block arrays hold them: rows of blocks, reached a few rows at a time, through
// a window of them in memory; rows never written read as zeros.
struct BlockArray {
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    JDIMENSION mostAtOnce = 0;  // the most rows the library asks for at once
    bool zeroed = false;        // unwritten rows read as zeros (else reading them is a fault)
    std::size_t rowBytes = 0;
    std::uint64_t fileOffset = 0;
    JDIMENSION windowRows = 0;
    JDIMENSION windowStart = 0;
    JDIMENSION firstUnwritten = 0;
    bool dirty = false;
    struct Free {
        void operator()(void* block) const noexcept { std::free(block); }
    };
    std::unique_ptr<JBLOCK[], Free> window;
    std::vector<JBLOCKROW> rowsOfWindow;
};

// The library's own ways to the virtual arrays, which ours stand in front of.
struct LibraryArrays {
    decltype(jpeg_memory_mgr::request_virt_barray) request = nullptr;
    decltype(jpeg_memory_mgr::realize_virt_arrays) realize = nullptr;
    decltype(jpeg_memory_mgr::access_virt_barray) access = nullptr;
    decltype(jpeg_memory_mgr::free_pool) freePool = nullptr;
};

// The library's state and ours. Its errors leave its calls by longjmp, back to
// the Guarded call that made them, which holds nothing that needs destroying.
struct Decompression {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    ByteSource* bytes = nullptr;
    std::size_t handed = 0;  // bytes of the source handed to the library
    std::exception_ptr readFailure;
    std::string message;
    bool created = false;
    LibraryArrays library;
    std::vector<std::unique_ptr<BlockArray>> arrays;
    std::unique_ptr<ScratchFile> scratch;

    ~Decompression() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

Decompression& StateOf(j_common_ptr info) { return *static_cast<Decompression*>(info->client_data); }

[[noreturn]] void ErrorExit(j_common_ptr info) {
    Decompression& state = StateOf(info);
    if (state.message.empty()) {
        char text[JMSG_LENGTH_MAX];
        (*info->err->format_message)(info, text);
        state.message = text;
    }
    std::longjmp(state.jump, 1);
}

// A damaged file is an error, not a picture with a grey rest.
void EmitMessage(j_common_ptr info, int level) {
    if (level < 0) ErrorExit(info);
}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
    Decompression& state = StateOf(reinterpret_cast<j_common_ptr>(info));
    state.bytes->Skip(state.handed);
    state.handed = 0;
    bool failed = false;
    try {
        state.bytes->Fill(kReadBlock);
    } catch (...) {
        state.readFailure = std::current_exception();
        failed = true;
    }
    if (failed) std::longjmp(state.jump, 1);
    if (state.bytes->Available() == 0) {
        // The end of the file: an end marker in its place, and the library's
        // warning, which stops the decoding.
        static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
        WARNMS(info, JWRN_JPEG_EOF);
        info->src->next_input_byte = kEnd;
        info->src->bytes_in_buffer = 2;
        return TRUE;
    }
    state.handed = state.bytes->Available();
    info->src->next_input_byte = state.bytes->Data();
    info->src->bytes_in_buffer = state.handed;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
    while (count > 0) {
        if (static_cast<std::size_t>(count) <= info->src->bytes_in_buffer) {
            info->src->next_input_byte += count;
            info->src->bytes_in_buffer -= static_cast<std::size_t>(count);
            return;
        }
        count -= static_cast<long>(info->src->bytes_in_buffer);
        info->src->bytes_in_buffer = 0;
        FillInput(info);
    }
}

void TermSource(j_decompress_ptr) {}

void WatchScans(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->progressive_mode && decompress->input_scan_number > kScanLimit) {
        StateOf(info).message = "the progressive picture has more than " + std::to_string(kScanLimit) + " scans";
        std::longjmp(StateOf(info).jump, 1);
    }
}

// A failure of ours inside a call of the library leaves it as its own errors do.
[[noreturn]] void FailInside(j_common_ptr info, std::exception_ptr failure) {
    StateOf(info).readFailure = std::move(failure);
    std::longjmp(StateOf(info).jump, 1);
}

// The reason a scratch file failed, for the library's error; the longjmp comes
// after the handler, never out of it.
void NoteScratchFailure(j_common_ptr info, const EInOutError& error) {
    StateOf(info).message = "its coefficients cannot be kept in the temporary folder " + error.Source().fileName +
                            ": " +
                            (error.Source().systemError != 0 ? SystemErrorReason(error.Source().systemError)
                                                             : IoErrorMessage(error.Code()));
}

jvirt_barray_ptr RequestBlocks(j_common_ptr info, int pool, boolean zeroed, JDIMENSION blocksPerRow, JDIMENSION rows,
                               JDIMENSION mostAtOnce) {
    Decompression& state = StateOf(info);
    if (pool != JPOOL_IMAGE) return state.library.request(info, pool, zeroed, blocksPerRow, rows, mostAtOnce);
    BlockArray* array = nullptr;
    std::exception_ptr failure;
    try {
        state.arrays.push_back(std::make_unique<BlockArray>());
        array = state.arrays.back().get();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) FailInside(info, failure);
    array->blocksPerRow = blocksPerRow;
    array->rows = rows;
    array->mostAtOnce = std::max<JDIMENSION>(mostAtOnce, 1);
    array->zeroed = zeroed != FALSE;
    array->rowBytes = std::size_t{blocksPerRow} * sizeof(JBLOCK);
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

void RealizeArrays(j_common_ptr info) {
    Decompression& state = StateOf(info);
    state.library.realize(info);
    std::uint64_t total = 0;
    for (const auto& array : state.arrays) total += std::uint64_t{array->rows} * array->rowBytes;
    const bool inMemory = total <= kCoefficientMemory;
    std::exception_ptr failure;
    try {
        if (!inMemory && !state.scratch) state.scratch = std::make_unique<ScratchFile>();
        const std::uint64_t share = kCoefficientMemory / std::max<std::size_t>(state.arrays.size(), 1);
        std::uint64_t offset = 0;
        for (const auto& array : state.arrays) {
            if (array->window || array->rows == 0 || array->rowBytes == 0) continue;
            array->fileOffset = offset;
            offset += std::uint64_t{array->rows} * array->rowBytes;
            const std::uint64_t shareRows = share / array->rowBytes;
            array->windowRows = inMemory ? array->rows
                                         : static_cast<JDIMENSION>(std::min<std::uint64_t>(
                                               array->rows, std::max<std::uint64_t>(array->mostAtOnce, shareRows)));
            array->window.reset(static_cast<JBLOCK*>(std::calloc(std::size_t{array->windowRows} * array->rowBytes, 1)));
            if (!array->window) RaiseOutOfMemory();
            array->rowsOfWindow.resize(array->windowRows);
            for (JDIMENSION r = 0; r < array->windowRows; ++r) {
                array->rowsOfWindow[r] = array->window.get() + std::size_t{r} * array->blocksPerRow;
            }
        }
    } catch (const EInOutError& error) {
        NoteScratchFailure(info, error);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) FailInside(info, failure);
    if (!state.message.empty()) std::longjmp(state.jump, 1);
}

// The window's rows that were ever written, to the scratch file or from it.
void MoveWindow(j_common_ptr info, BlockArray& array, bool writing) {
    const JDIMENSION end = std::min({array.windowStart + array.windowRows, array.firstUnwritten, array.rows});
    if (end <= array.windowStart) return;
    const std::size_t bytes = std::size_t{end - array.windowStart} * array.rowBytes;
    const std::uint64_t at = array.fileOffset + std::uint64_t{array.windowStart} * array.rowBytes;
    ScratchFile& file = *StateOf(info).scratch;
    bool failed = false;
    try {
        if (writing) {
            file.Write(at, array.window.get(), bytes);
        } else {
            file.Read(at, array.window.get(), bytes);
        }
    } catch (const EInOutError& error) {
        NoteScratchFailure(info, error);
        failed = true;
    }
    if (failed) std::longjmp(StateOf(info).jump, 1);
}

JBLOCKARRAY AccessBlocks(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION count,
                         boolean writable) {
    Decompression& state = StateOf(info);
    const auto ours = std::find_if(state.arrays.begin(), state.arrays.end(), [handle](const auto& array) {
        return reinterpret_cast<jvirt_barray_ptr>(array.get()) == handle;
    });
    if (ours == state.arrays.end()) return state.library.access(info, handle, start, count, writable);
    BlockArray& array = **ours;
    const JDIMENSION end = start + count;
    if (end > array.rows || end < start || count > array.windowRows || !array.window) {
        ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
    }
    if (start < array.windowStart || end > array.windowStart + array.windowRows) {
        // As the library's own store does: forward from the first row asked for,
        // backward to end at the last.
        if (array.dirty) {
            MoveWindow(info, array, true);
            array.dirty = false;
        }
        array.windowStart = start > array.windowStart ? start : (end > array.windowRows ? end - array.windowRows : 0);
        MoveWindow(info, array, false);
    }
    if (array.firstUnwritten < end) {
        if (array.firstUnwritten < start && writable) ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
        if (!array.zeroed && !writable) ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
        const JDIMENSION unwritten = std::max(array.firstUnwritten, start);
        if (array.zeroed) {
            std::fill_n(reinterpret_cast<unsigned char*>(array.rowsOfWindow[unwritten - array.windowStart]),
                        std::size_t{end - unwritten} * array.rowBytes, 0);
        }
        if (writable) array.firstUnwritten = end;
    }
    if (writable) array.dirty = true;
    return array.rowsOfWindow.data() + (start - array.windowStart);
}

void FreePool(j_common_ptr info, int pool) {
    Decompression& state = StateOf(info);
    if (pool == JPOOL_IMAGE) {
        state.arrays.clear();
        state.scratch.reset();
    }
    state.library.freePool(info, pool);
}

// Our block arrays in front of the library's.
void KeepCoefficients(Decompression& state) {
    jpeg_memory_mgr& memory = *state.info.mem;
    state.library = {memory.request_virt_barray, memory.realize_virt_arrays, memory.access_virt_barray, memory.free_pool};
    memory.request_virt_barray = RequestBlocks;
    memory.realize_virt_arrays = RealizeArrays;
    memory.access_virt_barray = AccessBlocks;
    memory.free_pool = FreePool;
}

class JpegRows : public FormatReader {
public:
    JpegRows(const DecodeOptions& options, DecodeNotes& notes) : options_(options), notes_(notes) {}

    PictureShape Start(ByteSource& source) override {
        Decompression& s = state_;
        s.bytes = &source;
        s.info.err = jpeg_std_error(&s.errors);
        s.errors.error_exit = ErrorExit;
        s.errors.emit_message = EmitMessage;
        s.info.client_data = &s;
        if (!Guarded([](Decompression& d) {
                jpeg_create_decompress(&d.info);
                d.created = true;
            })) {
            Fail();
        }
        s.info.mem->max_memory_to_use = kLibraryMemory;
        KeepCoefficients(s);
        s.source.init_source = InitSource;
        s.source.fill_input_buffer = FillInput;
        s.source.skip_input_data = SkipInput;
        s.source.resync_to_restart = jpeg_resync_to_restart;
        s.source.term_source = TermSource;
        s.info.src = &s.source;
        s.progress.progress_monitor = WatchScans;
        s.info.progress = &s.progress;
        if (!Guarded([](Decompression& d) { jpeg_read_header(&d.info, TRUE); })) Fail();
        if (s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK) {
            throw EPictureError("the JPEG picture is CMYK, which has no grey here; convert it to RGB or grey first");
        }
        // RGB for the first sample, or for a palette's colours.
        first_ = (options_.grey == DecodeOptions::Grey::First || options_.colour) && s.info.jpeg_color_space != JCS_GRAYSCALE;
        s.info.out_color_space = first_ ? JCS_RGB : JCS_GRAYSCALE;
        PictureShape shape;
        shape.width = static_cast<std::int32_t>(s.info.image_width);
        shape.height = static_cast<std::int32_t>(s.info.image_height);
        shape.wide = WideGreys(255, options_);
        // JFIF's density: dots an inch (1) or a centimetre (2); 0 is an aspect ratio only.
        if (s.info.saw_JFIF_marker && s.info.X_density != 0 && s.info.Y_density != 0) {
            if (s.info.density_unit == 1) {
                shape.densityX = PerMetreFromPerInch(s.info.X_density);
                shape.densityY = PerMetreFromPerInch(s.info.Y_density);
            } else if (s.info.density_unit == 2) {
                shape.densityX = s.info.X_density * 100u;
                shape.densityY = s.info.Y_density * 100u;
            }
        }
        return shape;
    }

    void Rows(ByteSource&, GreyRowSink& sink) override {
        Decompression& s = state_;
        if (s.info.image_width == 0 || s.info.image_height == 0) return;
        if (!Guarded([](Decompression& d) { jpeg_start_decompress(&d.info); })) Fail();
        const auto width = static_cast<std::int32_t>(s.info.output_width);
        const int channels = first_ ? 3 : 1;
        // The luma comes from the library; the rule passes it on, or decodes its light.
        ToneStage tone(width, 255, Layout{channels}, options_, notes_, WideGreys(255, options_), sink);
        const auto decoded = RowBuffer<JSAMPLE>(static_cast<std::size_t>(width) * channels);
        SampleRow row;
        row.count = width;
        row.bytes = decoded.get();
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(s.info.output_height); ++y) {
            if (!ReadRow(decoded.get())) Fail();
            row.y = y;
            tone.Row(row);
        }
        if (!Guarded([](Decompression& d) { jpeg_finish_decompress(&d.info); })) Fail();
    }

private:
    // The source never suspends, so each call gives its row.
    bool ReadRow(JSAMPROW row) {
        if (setjmp(state_.jump) != 0) return false;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&state_.info, rows, 1);
        return true;
    }

    template <class Step>
    bool Guarded(Step step) {
        if (setjmp(state_.jump) != 0) return false;
        step(state_);
        return true;
    }

    [[noreturn]] void Fail() {
        if (state_.readFailure) std::rethrow_exception(state_.readFailure);
        throw EPictureError("the JPEG picture cannot be read (" + state_.message + ")");
    }

    DecodeOptions options_;
    DecodeNotes& notes_;
    Decompression state_;
    bool first_ = false;
};

}  // namespace

bool HaveJpeg() noexcept { return true; }

std::unique_ptr<FormatReader> JpegReader(const DecodeOptions& options, DecodeNotes& notes) {
    return std::make_unique<JpegRows>(options, notes);
}

#else

bool HaveJpeg() noexcept { return false; }
std::unique_ptr<FormatReader> JpegReader(const DecodeOptions&, DecodeNotes&) { return nullptr; }

#endif

}  // namespace tessary::picture::detail
