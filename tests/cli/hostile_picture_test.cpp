// Files made to cost much: memory and time follow the pixels decoded, never the
// file's length nor what a header claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "textio/memory_block.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

#ifdef TESSARY_TEST_MAKES_PNG_AND_JPEG
#include <turbojpeg.h>
#include <zlib.h>

#include "tests/cli/png_chunks.h"
#endif

namespace tessary {
namespace {

using testing::WriteBytes;

constexpr long kMiB = 1024;  // in KiB, as the peak is told

class HostilePictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        matrix = dir.Path("matrix.txt");
        WriteBytes(matrix, "Two by two\n2 2\n1 3\n4 2\n");
    }

    testing::ProgramOutcome Cli(const std::vector<std::string>& arguments) {
        return testing::RunProgram(testing::ProgramCommand(TESSARY_CLI, arguments), testing::kNullDevice, dir);
    }

    // The run's peak against a bound in KiB, where the peak can be told and is
    // the program's own: the sanitizers' shadow memory and AddressSanitizer's
    // quarantine are not.
    static void ExpectPeakBelow(const testing::ProgramOutcome& outcome, long boundKiB) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        if (outcome.peakKiB < 0) return;
        EXPECT_LT(outcome.peakKiB, boundKiB);
#else
        (void)outcome;
        (void)boundKiB;
#endif
    }

    testing::ScratchDir dir;
    std::string matrix;
};

TEST_F(HostilePictureTest, BytesBehindThePictureAreNotHeld) {
    // 64 MiB behind a 1 x 1 picture, of bytes that start no picture and of blanks
    // that might lead to one.
    for (const char filler : {'\0', ' '}) {
        SCOPED_TRACE(static_cast<int>(filler));
        WriteBytes(dir.Path("tail.pgm"), "P5\n1 1\n255\n\x80" + std::string(std::size_t{64} << 20, filler));
        const testing::ProgramOutcome outcome = Cli({"-q", dir.Path("tail.pgm"), dir.Path("out.pbm"), matrix});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        ExpectPeakBelow(outcome, 16 * kMiB);
    }
}

TEST_F(HostilePictureTest, AHeaderThatClaimsAHugePictureCostsOnlyItsBytes) {
    // Ten gigapixels claimed, or rows two gigapixels wide (16 GiB a row at 16
    // bits, RGB), or 2^58 pixels of bits (256 MiB a row, 2^27 rows); 1 MiB
    // given: the run fails where the bytes end.
    for (const char* header : {"P5\n100000 100000\n255\n", "P5\n2147483647 2\n255\n", "P6\n2147483647 2\n65535\n",
                               "P4\n2147483647 134217728\n", "P4\n8 2147483647\n"}) {
        SCOPED_TRACE(header);
        WriteBytes(dir.Path("claim.pnm"), header + std::string(std::size_t{1} << 20, '\x80'));
        // The PNG writer's pieces, too, come with the rows.
        for (const char* output : {"never.pbm", "never.png"}) {
            const testing::ProgramOutcome outcome = Cli({"-q", dir.Path("claim.pnm"), dir.Path(output), matrix});
            EXPECT_EQ(outcome.status, 1);
            EXPECT_NE(outcome.err.find("the picture ends before its last pixel"), std::string::npos) << outcome.err;
            ExpectPeakBelow(outcome, 16 * kMiB);
        }
    }
}

#ifdef TESSARY_TEST_MAKES_PNG_AND_JPEG
using testing::BigEndian32;
using testing::PngChunk;

// A black 1-bit grey PNG, Adam7-interlaced: its filtered rows are all zeros,
// deflated a piece at a time into a few kilobytes.
std::string BlackInterlacedPng(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t firstX[7] = {0, 4, 0, 2, 0, 1, 0}, stepX[7] = {8, 8, 4, 4, 2, 2, 1};
    const std::uint32_t firstY[7] = {0, 0, 4, 0, 2, 0, 1}, stepY[7] = {8, 8, 8, 4, 4, 2, 2};
    std::uint64_t raw = 0;
    for (int pass = 0; pass < 7; ++pass) {
        if (width <= firstX[pass] || height <= firstY[pass]) continue;
        const std::uint64_t passWidth = (width - firstX[pass] + stepX[pass] - 1) / stepX[pass];
        const std::uint64_t passHeight = (height - firstY[pass] + stepY[pass] - 1) / stepY[pass];
        raw += passHeight * (1 + (passWidth + 7) / 8);
    }
    z_stream stream{};
    deflateInit(&stream, 9);
    const std::string zeros(1 << 20, '\0');
    std::string deflated;
    char out[1 << 16];
    for (std::uint64_t left = raw;;) {
        const auto part = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
        left -= part;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = part;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int code;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            code = deflate(&stream, flush);
            deflated.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
        if (code == Z_STREAM_END) break;
    }
    deflateEnd(&stream);
    const std::string header = BigEndian32(width) + BigEndian32(height) + std::string("\x01\x00\x00\x00\x01", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", deflated) +
           PngChunk("IEND", "");
}

TEST_F(HostilePictureTest, AnInterlacedPngIsDeinterlacedIntoThePackedResult) {
    if (!picture::CanRead(picture::Format::Png)) GTEST_SKIP() << "this build has no PNG";
    // 144 megapixels in about 20 KB: held as 18 MB of bits, not as 16-bit RGBA.
    constexpr std::uint32_t kSide = 12000;
    const std::string png = BlackInterlacedPng(kSide, kSide);
    EXPECT_LT(png.size(), 64u * 1024);
    WriteBytes(dir.Path("black.png"), png);
    const testing::ProgramOutcome outcome = Cli({"-q", dir.Path("black.png"), dir.Path("out.pbm"), matrix});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    ExpectPeakBelow(outcome, static_cast<long>(std::uint64_t{kSide} * kSide / 8 / 1024) + 16 * kMiB + 64 * kSide / 1024);
    // Every pixel black: all ones behind the header, rows padded with zeros.
    const std::string pbm = testing::ReadBytes(dir.Path("out.pbm"));
    ASSERT_EQ(pbm.size() - pbm.find("\n12000 12000\n") - 13, std::size_t{kSide} * kSide / 8);
    EXPECT_EQ(pbm.find_first_not_of('\xff', pbm.size() - kSide * kSide / 8), std::string::npos);
}

TEST_F(HostilePictureTest, ASmallPngClaimingAHugePictureCostsOnlyItsRows) {
    if (!picture::CanRead(picture::Format::Png)) GTEST_SKIP() << "this build has no PNG";
    // 16 rows of zeros (filter 0, then the row) behind a header of 2147483647 x
    // 2147483647 pixels, or of 16 pixels and 2147483647 rows; 1-bit grey.
    for (const std::uint32_t width : {2147483647u, 16u}) {
        SCOPED_TRACE(width);
        const std::string rows(16 * (1 + 2), '\0');
        uLongf size = compressBound(static_cast<uLong>(rows.size()));
        std::string deflated(size, '\0');
        compress(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                 static_cast<uLong>(rows.size()));
        deflated.resize(size);
        const std::string header = BigEndian32(width) + BigEndian32(2147483647u) + std::string("\x01\x00\x00\x00\x00", 5);
        WriteBytes(dir.Path("claim.png"), std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
                                              PngChunk("IDAT", deflated) + PngChunk("IEND", ""));
        for (const char* output : {"never.pbm", "never.png"}) {
            const testing::ProgramOutcome outcome = Cli({"-q", dir.Path("claim.png"), dir.Path(output), matrix});
            EXPECT_EQ(outcome.status, 1);
            EXPECT_NE(outcome.err.find("claim.png: "), std::string::npos) << outcome.err;
            ExpectPeakBelow(outcome, 16 * kMiB);
        }
    }
}

// A 16 x 16 grey ramp as an 8-bit PNG, with `before` between its header and its
// pixels and `after` behind them.
std::string RampPng(const std::string& before, const std::string& after) {
    std::string rows;
    for (int y = 0; y < 16; ++y) {
        rows += '\0';
        for (int x = 0; x < 16; ++x) rows += static_cast<char>(16 * x + y);
    }
    uLongf length = compressBound(static_cast<uLong>(rows.size()));
    std::string deflated(length, '\0');
    compress(reinterpret_cast<Bytef*>(deflated.data()), &length, reinterpret_cast<const Bytef*>(rows.data()),
             static_cast<uLong>(rows.size()));
    deflated.resize(length);
    const std::string header = BigEndian32(16) + BigEndian32(16) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + before + PngChunk("IDAT", deflated) +
           after + PngChunk("IEND", "");
}

// zlib's stream of so many zero bytes.
std::string DeflatedZeros(std::size_t count) {
    z_stream stream{};
    deflateInit(&stream, 1);
    const std::string zeros(1 << 20, '\0');
    std::string deflated;
    char out[1 << 16];
    for (std::size_t left = count;;) {
        const auto part = static_cast<uInt>(std::min(left, zeros.size()));
        left -= part;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = part;
        int code;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            code = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            deflated.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
        if (code == Z_STREAM_END) break;
    }
    deflateEnd(&stream);
    return deflated;
}

TEST_F(HostilePictureTest, AncillaryPngChunksAreSkippedAsTheyStream) {
    if (!picture::CanRead(picture::Format::Png)) GTEST_SKIP() << "this build has no PNG";
    WriteBytes(dir.Path("plain.png"), RampPng("", ""));
    ASSERT_EQ(Cli({"-q", dir.Path("plain.png"), dir.Path("plain.pbm"), matrix}).status, 0);
    const std::string plain = testing::ReadBytes(dir.Path("plain.pbm"));
    // Each file made only when it is run: a child forked from a test holding
    // them would count them in its peak.
    const auto text = [] {
        return PngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(std::size_t{24} << 20, 'x'));
    };
    const auto manyTexts = [] {
        std::string chunks;
        for (int i = 0; i < 200000; ++i) chunks += PngChunk("tEXt", "Comment" + std::string(1, '\0') + std::to_string(i));
        return chunks;
    };
    const auto damaged = [] {
        std::string chunk = PngChunk("zTXt", std::string("Comment\0\0", 9) + DeflatedZeros(1000));
        chunk.back() = static_cast<char>(chunk.back() ^ 1);
        return chunk;
    };
    struct Case {
        const char* name;
        std::function<std::string()> png;
        const char* failure;  // none: read as the plain picture
    } cases[] = {
        {"24 MiB of text before the pixels", [&] { return RampPng(text(), ""); }, nullptr},
        {"the same behind them", [&] { return RampPng("", text()); }, nullptr},
        {"200,000 small texts", [&] { return RampPng(manyTexts(), ""); }, nullptr},
        // 64 MiB of zeros that a profile would inflate to, in some 64 KB.
        {"a profile of 64 MiB",
         [] {
             return RampPng(PngChunk("iCCP", std::string("icc\0\0", 5) + DeflatedZeros(std::size_t{64} << 20)),
                            PngChunk("eXIf", "MM"));
         },
         nullptr},
        {"a damaged chunk", [&] { return RampPng(damaged(), ""); }, "the PNG picture cannot be read ("},
        {"cut short within one", [&] { return RampPng(text(), "").substr(0, 1 << 20); },
         "the picture ends before its last pixel"},
    };
    for (const Case& c : cases) {
        WriteBytes(dir.Path("in.png"), c.png());
        // What making it freed goes back: a child forked from this process
        // starts with what it holds, and counts it in its peak.
        GiveBackFreedMemory();
        for (const bool quiet : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? ", -q" : ", logged"));
            std::vector<std::string> arguments = {dir.Path("in.png"), dir.Path("out.pbm"), matrix};
            if (quiet) arguments.insert(arguments.begin(), "-q");
            const testing::ProgramOutcome outcome = Cli(arguments);
            ExpectPeakBelow(outcome, 16 * kMiB);
            if (c.failure == nullptr) {
                EXPECT_EQ(outcome.status, 0) << outcome.err;
                EXPECT_TRUE(testing::ReadBytes(dir.Path("out.pbm")) == plain);
            } else {
                EXPECT_EQ(outcome.status, 1);
                EXPECT_NE(outcome.err.find(dir.Path("in.png") + ": " + c.failure), std::string::npos) << outcome.err;
            }
            std::remove(dir.Path("out.pbm").c_str());
        }
    }
}

// A small JPEG whose frame header claims the size given.
std::string JpegClaiming(int width, int height, bool progressive) {
    const std::string pixels(16 * 16 * 3, '\x40');
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, reinterpret_cast<const unsigned char*>(pixels.data()), 16, 0, 16, TJPF_RGB, &jpeg, &size,
                          TJSAMP_420, 90, progressive ? TJFLAG_PROGRESSIVE : 0),
              0);
    std::string bytes(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    const std::size_t frame = bytes.find(progressive ? "\xff\xc2" : "\xff\xc0");
    EXPECT_NE(frame, std::string::npos);
    bytes[frame + 5] = static_cast<char>(height >> 8);
    bytes[frame + 6] = static_cast<char>(height);
    bytes[frame + 7] = static_cast<char>(width >> 8);
    bytes[frame + 8] = static_cast<char>(width);
    return bytes;
}

TEST_F(HostilePictureTest, ASmallJpegClaimingAHugePictureFailsCheaply) {
    if (!picture::CanRead(picture::Format::Jpeg)) GTEST_SKIP() << "this build has no JPEG";
    for (const bool progressive : {false, true}) {
        for (const char* grey : {"--gray=luma", "--gray=first"}) {
            SCOPED_TRACE(std::string(progressive ? "progressive " : "baseline ") + grey);
            WriteBytes(dir.Path("claim.jpg"), JpegClaiming(23170, 23170, progressive));
            const testing::ProgramOutcome outcome = Cli({"-q", grey, dir.Path("claim.jpg"), dir.Path("never.pbm"), matrix});
            EXPECT_EQ(outcome.status, 1);
            EXPECT_NE(outcome.err.find(": the JPEG picture cannot be read ("), std::string::npos) << outcome.err;
            ExpectPeakBelow(outcome, 96 * kMiB);
        }
    }
}
// A colour picture of fine detail, 4:2:0, progressive or not: the same pixels
// give the same quantised coefficients either way, so the same greys.
std::string NoisyJpeg(int width, int height, bool progressive) {
    std::string pixels(std::size_t(width) * height * 3, '\0');
    std::uint32_t state = 7;
    for (char& sample : pixels) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<char>(state >> 24);
    }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, reinterpret_cast<const unsigned char*>(pixels.data()), width, 0, height, TJPF_RGB, &jpeg,
                          &size, TJSAMP_420, 75, progressive ? TJFLAG_PROGRESSIVE : 0),
              0);
    std::string bytes(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

TEST_F(HostilePictureTest, AProgressiveJpegKeepsItsCoefficientsInBoundedMemory) {
    if (!picture::CanRead(picture::Format::Jpeg)) GTEST_SKIP() << "this build has no JPEG";
    // 12 megapixels: 36 MB of coefficients, which the library alone would hold.
    constexpr int kWidth = 4000, kHeight = 3000;
    WriteBytes(dir.Path("progressive.jpg"), NoisyJpeg(kWidth, kHeight, true));
    WriteBytes(dir.Path("baseline.jpg"), NoisyJpeg(kWidth, kHeight, false));
    for (const char* grey : {"--gray=luma", "--gray=first"}) {
        SCOPED_TRACE(grey);
        const testing::ProgramOutcome progressive =
            Cli({"-q", grey, dir.Path("progressive.jpg"), dir.Path("progressive.pbm"), matrix});
        ASSERT_EQ(progressive.status, 0) << progressive.err;
        ExpectPeakBelow(progressive, kWidth * kHeight / 8 / 1024 + 16 * kMiB + 64 * kWidth / 1024);
        ASSERT_EQ(Cli({"-q", grey, dir.Path("baseline.jpg"), dir.Path("baseline.pbm"), matrix}).status, 0);
        EXPECT_TRUE(testing::ReadBytes(dir.Path("progressive.pbm")) == testing::ReadBytes(dir.Path("baseline.pbm")));
    }
}

#ifndef _WIN32
TEST_F(HostilePictureTest, AProgressiveJpegWithNoTemporaryFolderFailsNamingIt) {
    if (!picture::CanRead(picture::Format::Jpeg)) GTEST_SKIP() << "this build has no JPEG";
    WriteBytes(dir.Path("progressive.jpg"), NoisyJpeg(2400, 2400, true));
    WriteBytes(dir.Path("out.pbm"), "old");
    const std::string missing = dir.Path("no-such-folder");
    ::setenv("TMPDIR", missing.c_str(), 1);
    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet);
        std::vector<std::string> arguments{dir.Path("progressive.jpg"), dir.Path("out.pbm"), matrix};
        if (quiet) arguments.insert(arguments.begin(), "-q");
        const testing::ProgramOutcome outcome = Cli(arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("progressive.jpg: the JPEG picture cannot be read (its coefficients cannot be kept in "
                                   "the temporary folder " + missing + ": No such file or directory)"),
                  std::string::npos)
            << outcome.err;
        EXPECT_EQ(testing::ReadBytes(dir.Path("out.pbm")), "old");
    }
    ::unsetenv("TMPDIR");
}
#endif
#endif

}  // namespace
}  // namespace tessary
