// JPEG through libjpeg(-turbo)'s scanline interface, read a row at a time from
// the input as it is decoded: straight to its luma (the Y of its YCbCr, the same
// weights as the grey rule's), or to RGB for the first sample. CMYK is refused:
// its grey would need a colour model this program does not have.
#include "picture/grey_rule.h"

#ifdef TESSARY_HAVE_JPEG
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#endif

namespace tessary::picture::detail {

#ifdef TESSARY_HAVE_JPEG
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
// A file of endless scans is refused instead of read for hours.
constexpr int kScanLimit = 500;
// The library's own buffers (a progressive picture's coefficients, say) are
// bounded; beyond this it would need a backing store, which it has not.
constexpr long kLibraryMemory = 1L << 30;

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
