// The PNG writer within a run: its compressing finished before the output is
// touched, with a thread of its own or without one, and what its pieces hold.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "picture/picture_run.h"
#include "tests/support/files.h"
#include "tests/support/raises.h"
#include "tests/support/refused_threads.h"

namespace tessary::picture {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

// Rows of 4000 pixels are 501 bytes deflated (a filter byte and 500 of bits),
// so that a piece of 256 KiB holds 523 of them: 1100 rows are three pieces.
constexpr int kWidth = 4000;
constexpr int kHeight = 1100;

std::string NoisePgm() {
    std::string pgm = "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    std::uint32_t noise = 12345;
    for (std::int64_t i = 0; i < std::int64_t{kWidth} * kHeight; ++i) {
        noise = noise * 1103515245u + 12345u;
        pgm += static_cast<char>(noise >> 24);
    }
    return pgm;
}

// libdeflate short of memory while one lives: every compressor refused.
class DeflateWithoutMemory {
public:
    DeflateWithoutMemory() { libdeflate_set_memory_allocator([](std::size_t) -> void* { return nullptr; }, std::free); }
    ~DeflateWithoutMemory() { libdeflate_set_memory_allocator(std::malloc, std::free); }
};

class PngWriteTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !testing::RefusedThreads::Possible()) GTEST_SKIP() << "threads cannot be refused here";
        matrix = dir.Path("matrix.txt");
        WriteBytes(matrix, "Two by two\n2 2\n1 3\n4 2\n");
        input = dir.Path("noise.pgm");
        WriteBytes(input, NoisePgm());
    }

    // The run from the noise to `output`, its format by its name; threads
    // refused where the case says.
    void Run(const std::string& output, RunFile* failedFile = nullptr) {
        PictureRun run;
        run.input = input;
        run.output = output;
        run.matrix = matrix;
        run.inputFormat = Format::Netpbm;
        run.outputFormat = OutputFormatForName(output);
        testing::LineLog log;
        if (!GetParam()) {
            RunPictureTransformation(run, log, {}, failedFile);
            return;
        }
        const testing::RefusedThreads refused;
        try {
            RunPictureTransformation(run, log, {}, failedFile);
        } catch (...) {
            EXPECT_GT(refused.Refused(), 0);
            throw;
        }
        // The compressor's thread at least was asked for.
        EXPECT_GT(refused.Refused(), 0);
    }

    testing::ScratchDir dir;
    std::string matrix, input;
};

TEST_P(PngWriteTest, APngOfSeveralPiecesReadsBackAsThePictureThePbmHolds) {
    Run(dir.Path("out.png"));
    Run(dir.Path("direct.pbm"));
    DecodeNotes notes;
    const GreyGrid grid = Decode(ReadBytes(dir.Path("out.png")), {}, notes);
    ASSERT_EQ(grid.width, kWidth);
    ASSERT_EQ(grid.height, kHeight);
    const std::string pbm = ReadBytes(dir.Path("direct.pbm"));
    const std::size_t bits = pbm.size() - std::size_t{kWidth / 8} * kHeight;
    std::int64_t wrong = 0;
    for (std::int64_t i = 0; i < std::int64_t{kWidth} * kHeight; ++i) {
        const bool black = (static_cast<unsigned char>(pbm[bits + static_cast<std::size_t>(i / 8)]) << (i % 8) & 0x80) != 0;
        if ((grid.Samples()[i] == 0) != black) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(PngWriteTest, AFailureWhileCompressingLeavesTheOutputAsItWas) {
    // The pieces compressed on the worker while the rows come, or all at the
    // end: either way the output is untouched, and named as the file the
    // failure concerns.
    const std::string output = dir.Path("old.png");
    WriteBytes(output, "the picture before");
    RunFile failedFile = RunFile::None;
    {
        const DeflateWithoutMemory shortage;
        EXPECT_TRUE(testing::Raises<EOutOfMemory>([&] { Run(output, &failedFile); }, "Out of memory"));
    }
    EXPECT_EQ(failedFile, RunFile::Output);
    EXPECT_EQ(ReadBytes(output), "the picture before");
    // Not created where there was none.
    RunFile again = RunFile::None;
    {
        const DeflateWithoutMemory shortage;
        EXPECT_TRUE(testing::Raises<EOutOfMemory>([&] { Run(dir.Path("new.png"), &again); }, "Out of memory"));
    }
    EXPECT_FALSE(std::filesystem::exists(testing::FsPath(dir.Path("new.png"))));
}

INSTANTIATE_TEST_SUITE_P(Threads, PngWriteTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Refused" : "Given"; });

#if defined(__GLIBC__)
#if __GLIBC_PREREQ(2, 33)
std::size_t BytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(PngPiecesTest, ThePiecesHoldTheirCompressedBytesInPlaceOfTheRows) {
    // 32 MiB of 8-bit levels, all alike: its pieces come to a few kilobytes,
    // and once all are compressed every row has been given back. What is held
    // then is the pieces and the compressor's working room, not the picture.
    PackedPicture picture(8192, 4096, 8);
    PictureWriter writer(OutputFormat::Png, false, LevelValues(256, false));
    const std::size_t before = BytesInUse();
    const std::unique_ptr<RowsAhead> ahead = writer.Ahead(picture);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        std::memset(picture.Row(y), 0x55, static_cast<std::size_t>(picture.RowBytes()));
        ahead->Finished(y + 1);
    }
    ahead->Complete();
    const std::size_t held = BytesInUse() - before;
    EXPECT_LT(held, std::size_t{8} << 20) << held << " bytes held";
}
#endif
#endif

}  // namespace
}  // namespace tessary::picture
