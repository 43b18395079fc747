// What tessary-cli writes, read back by a decoder that is not ours: netpbm's
// programs. Each writer's pixels against a model of the run worked out here, and
// the route a picture takes under --linear and --gray in every output format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

#ifdef TESSARY_TEST_MAKES_PNG_AND_JPEG
#include <zlib.h>

#include "tests/cli/png_chunks.h"
#endif

namespace tessary {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& pixel) {
    return out << "(" << pixel.r << " " << pixel.g << " " << pixel.b << ")";
}

// A picture as a decoder gives it: samples scaled to 0-255, a grey one as three equal samples.
struct Grid {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
};

std::string Skipped(std::istringstream& in) {
    std::string token;
    while (in >> token) {
        if (token[0] != '#') return token;
        std::string rest;
        std::getline(in, rest);
    }
    return {};
}

// Any netpbm picture (P1 to P7 of one byte a sample; PAM of 1 or 3 samples), read here.
std::optional<Grid> ParseNetpbm(const std::string& bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P') return std::nullopt;
    const char kind = bytes[1];
    Grid grid;
    int maxval = 1, depth = 1;
    std::size_t data = 0;
    if (kind == '7') {
        std::istringstream in(bytes);
        std::string line;
        std::getline(in, line);
        for (;;) {
            if (!std::getline(in, line)) return std::nullopt;
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "WIDTH") words >> grid.width;
            if (key == "HEIGHT") words >> grid.height;
            if (key == "DEPTH") words >> depth;
            if (key == "MAXVAL") words >> maxval;
            if (key == "ENDHDR") break;
        }
        data = static_cast<std::size_t>(in.tellg());
    } else {
        std::istringstream in(bytes.substr(2));
        grid.width = std::stoi(Skipped(in));
        grid.height = std::stoi(Skipped(in));
        if (kind != '1' && kind != '4') maxval = std::stoi(Skipped(in));
        depth = kind == '3' || kind == '6' ? 3 : 1;
        if (kind >= '1' && kind <= '3') {
            for (int i = 0; i < grid.width * grid.height; ++i) {
                Rgb pixel;
                int* samples[3] = {&pixel.r, &pixel.g, &pixel.b};
                for (int s = 0; s < depth; ++s) {
                    std::string token = Skipped(in);
                    // Plain PBM needs no blanks between its digits.
                    if (kind == '1' && token.size() > 1) {
                        in.seekg(-static_cast<std::streamoff>(token.size() - 1), std::ios::cur);
                        token.resize(1);
                    }
                    if (token.empty()) return std::nullopt;
                    const int value = std::stoi(token);
                    *samples[s] = kind == '1' ? (value ? 0 : 255) : value * 255 / maxval;
                }
                if (depth == 1) pixel.g = pixel.b = pixel.r;
                grid.pixels.push_back(pixel);
            }
            return grid;
        }
        // One blank after the header.
        data = 2 + static_cast<std::size_t>(in.tellg()) + 1;
    }
    const auto byte = [&](std::size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : -1; };
    const std::size_t rowBytes = static_cast<std::size_t>((grid.width + 7) / 8);
    for (int y = 0; y < grid.height; ++y) {
        for (int x = 0; x < grid.width; ++x) {
            Rgb pixel;
            int* samples[3] = {&pixel.r, &pixel.g, &pixel.b};
            for (int s = 0; s < depth; ++s) {
                int value = 0;
                if (kind == '4') {
                    const int bits = byte(data + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x / 8));
                    if (bits < 0) return std::nullopt;
                    value = (bits >> (7 - x % 8) & 1) ? 0 : 255;
                } else {
                    const int stored = byte(data + (static_cast<std::size_t>(y) * grid.width + x) * depth + s);
                    if (stored < 0) return std::nullopt;
                    value = stored * 255 / maxval;
                }
                *samples[s] = value;
            }
            if (depth == 1) pixel.g = pixel.b = pixel.r;
            grid.pixels.push_back(pixel);
        }
    }
    return grid;
}

// netpbm's programs are the host's: an emulated or a Windows test cannot start them.
bool NetpbmPresent(const testing::ScratchDir& dir) {
#if defined(TESSARY_TEST_EMULATOR) || defined(_WIN32)
    (void)dir;
    return false;
#else
    static const bool present = [&] {
        for (const char* program : {"pngtopnm", "pamtopnm", "pnmtoplainpnm"}) {
            if (testing::RunProgram({program, "-version"}, testing::kNullDevice, dir).status != 0) return false;
        }
        return true;
    }();
    return present;
#endif
}

constexpr const char* kNoNetpbm = "netpbm's pngtopnm, pamtopnm and pnmtoplainpnm are not at hand (scripts/install-deps installs them)";

// The picture in the file as netpbm reads it: PNG through pngtopnm, PAM through
// pamtopnm, each then written out as plain netpbm text by pnmtoplainpnm.
std::optional<Grid> DecodeByNetpbm(const std::string& path, const testing::ScratchDir& dir) {
    const std::string bytes = ReadBytes(path);
    std::string pnm = path;
    if (const char* program = bytes.starts_with("\x89PNG") ? "pngtopnm" : bytes.starts_with("P7") ? "pamtopnm" : nullptr) {
        const testing::ProgramOutcome converted = testing::RunProgram({program, path}, testing::kNullDevice, dir);
        if (converted.status != 0) {
            ADD_FAILURE() << program << " " << path << ": " << converted.err;
            return std::nullopt;
        }
        pnm = dir.Path("netpbm.pnm");
        WriteBytes(pnm, converted.out);
    }
    const testing::ProgramOutcome plain = testing::RunProgram({"pnmtoplainpnm"}, pnm, dir);
    if (plain.status != 0) {
        ADD_FAILURE() << "pnmtoplainpnm " << path << ": " << plain.err;
        return std::nullopt;
    }
    return ParseNetpbm(plain.out);
}

class WrittenFormatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One cell, threshold 127: a grey's level is the nearest one.
        half = dir.Path("half.txt");
        WriteBytes(half, "Half\n1 1\n1\n");
    }

    testing::ProgramOutcome Cli(const std::vector<std::string>& arguments) {
        return testing::RunProgram(testing::ProgramCommand(TESSARY_CLI, arguments), testing::kNullDevice, dir);
    }

    // The run's output read back by netpbm, compared pixel by pixel with the model.
    void ExpectPixels(const std::string& path, int width, const std::vector<Rgb>& expected) {
        const std::optional<Grid> got = DecodeByNetpbm(path, dir);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->width, width);
        EXPECT_EQ(got->height, static_cast<int>(expected.size()) / width);
        ASSERT_EQ(got->pixels.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(got->pixels[i], expected[i]) << "pixel " << i % width << ", " << i / width;
        }
    }

    testing::ScratchDir dir;
    std::string half;
};

// The stored values of N evenly spaced levels, as a reader expects them.
std::vector<int> Levels(int count) {
    std::vector<int> values;
    for (int k = 0; k < count; ++k) values.push_back(static_cast<int>(std::lround(k * 255.0 / (count - 1))));
    return values;
}

// The level a grey takes under a threshold at the middle: the nearer one; none
// where it lies too near the middle between two for the model to tell.
std::optional<int> NearestLevel(int grey, const std::vector<int>& levels) {
    for (std::size_t k = 0; k + 1 < levels.size(); ++k) {
        if (grey > levels[k + 1]) continue;
        const double share = double(grey - levels[k]) / (levels[k + 1] - levels[k]);
        if (share > 0.4 && share < 0.6) return std::nullopt;
        return share < 0.5 ? levels[k] : levels[k + 1];
    }
    return std::nullopt;
}

TEST_F(WrittenFormatsTest, EveryWriterGivesItsPixelsToAnotherDecoder) {
    if (!NetpbmPresent(dir)) GTEST_SKIP() << kNoNetpbm;
    // 11 x 3: rows end within a byte at every depth below 8 bits.
    constexpr int kWidth = 11, kHeight = 3;
    struct Case {
        int levels;
        std::vector<std::string> outputs;  // file names, with options of their own after a space
    };
    // PNG: 1-bit grey; grey of 2, 4, 8 bits (levels 4, 16, 256); a grey palette
    // of 2, 4 and 8 bits (3, 6 and 32 levels, not the PNG's own).
    const Case cases[] = {
        {2, {"out.pbm", "out.pbm --plain", "out.pgm", "out.ppm", "out.png", "out.pam"}},
        {3, {"out.png", "out.pgm", "out.ppm", "out.pam"}},
        {4, {"out.png", "out.pgm", "out.ppm", "out.ppm --plain", "out.pam"}},
        {6, {"out.png"}},
        {16, {"out.png", "out.pgm"}},
        {32, {"out.png", "out.ppm", "out.pam"}},
        {256, {"out.png", "out.pgm", "out.ppm", "out.pam"}},
    };
    for (const Case& c : cases) {
        const std::vector<int> levels = Levels(c.levels);
        // Greys the model can tell, black and white among them, in no order.
        std::string pgm = "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        std::vector<Rgb> expected;
        for (unsigned grey = 0, step = 0; expected.size() < kWidth * kHeight; grey = (grey + 97) % 256, ++step) {
            const int shown = step == 1 ? 255 : static_cast<int>(grey);
            const std::optional<int> level = NearestLevel(shown, levels);
            if (!level) continue;
            pgm += static_cast<char>(shown);
            expected.push_back({*level, *level, *level});
        }
        WriteBytes(dir.Path("in.pgm"), pgm);
        for (const std::string& output : c.outputs) {
            SCOPED_TRACE(std::to_string(c.levels) + " levels to " + output);
            std::vector<std::string> arguments = {"-q", "--levels=" + std::to_string(c.levels)};
            const std::size_t space = output.find(' ');
            if (space != std::string::npos) arguments.push_back(output.substr(space + 1));
            const std::string name = dir.Path(output.substr(0, space));
            if (name.ends_with(".png") && !picture::CanWrite(picture::OutputFormat::Png)) continue;
            arguments.insert(arguments.end(), {dir.Path("in.pgm"), name, half});
            const testing::ProgramOutcome outcome = Cli(arguments);
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            ExpectPixels(name, kWidth, expected);
        }
    }
}

TEST_F(WrittenFormatsTest, APaletteWriterGivesEachColourItsOwn) {
    if (!NetpbmPresent(dir)) GTEST_SKIP() << kNoNetpbm;
    // Pixels of the palette's own colours are those colours, in every form that holds colours.
    const std::vector<Rgb> colours = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    constexpr int kWidth = 9;
    std::string ppm = "P6\n9 2\n255\n";
    std::vector<Rgb> expected;
    for (int i = 0; i < 2 * kWidth; ++i) {
        const Rgb& colour = colours[static_cast<std::size_t>(i * 3 % 5)];
        ppm += {static_cast<char>(colour.r), static_cast<char>(colour.g), static_cast<char>(colour.b)};
        expected.push_back(colour);
    }
    WriteBytes(dir.Path("in.ppm"), ppm);
    for (const char* output : {"out.png", "out.ppm", "plain.ppm", "out.pam"}) {
        SCOPED_TRACE(output);
        if (std::string(output).ends_with(".png") && !picture::CanWrite(picture::OutputFormat::Png)) continue;
        std::vector<std::string> arguments = {"-q", "--palette=#000,#fff,#f00,#00f,#0f0"};
        if (std::string(output) == "plain.ppm") arguments.push_back("--plain");
        arguments.insert(arguments.end(), {dir.Path("in.ppm"), dir.Path(output), half});
        const testing::ProgramOutcome outcome = Cli(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        ExpectPixels(dir.Path(output), kWidth, expected);
    }
}

#ifdef TESSARY_TEST_MAKES_PNG_AND_JPEG
using testing::BigEndian32;
using testing::PngChunk;

// An 8-bit RGB PNG of these pixels, row by row, unfiltered.
std::string RgbPng(int width, const std::vector<Rgb>& pixels) {
    std::string raw;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % static_cast<std::size_t>(width) == 0) raw += '\0';
        raw += {static_cast<char>(pixels[i].r), static_cast<char>(pixels[i].g), static_cast<char>(pixels[i].b)};
    }
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    std::string deflated(length, '\0');
    compress(reinterpret_cast<Bytef*>(deflated.data()), &length, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    deflated.resize(length);
    const auto height = static_cast<std::uint32_t>(pixels.size() / static_cast<std::size_t>(width));
    const std::string header = BigEndian32(static_cast<std::uint32_t>(width)) + BigEndian32(height) +
                               std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", deflated) +
           PngChunk("IEND", "");
}
#endif

// A stored sample's light, 0 to 255, by the sRGB curve.
double Light(double sample) {
    const double v = sample / 255;
    return 255 * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

// Colours whose first sample, luma and the light of each fall on different
// sides of the threshold (127, one cell): each option changes the pattern.
const std::vector<Rgb> kRouteColours = {{200, 60, 60}, {60, 200, 200}, {170, 170, 170}, {230, 230, 230},
                                        {40, 40, 40},  {210, 255, 255}, {100, 230, 30}};
constexpr int kRouteWidth = 7;

// Two rows: the colours, then the same backwards.
std::vector<Rgb> RoutePixels() {
    std::vector<Rgb> pixels = kRouteColours;
    pixels.insert(pixels.end(), kRouteColours.rbegin(), kRouteColours.rend());
    return pixels;
}

class RouteTest : public WrittenFormatsTest {
protected:
    // The input through every combination of --linear and --gray into every
    // output format, each pixel against the model. `plainPpm`: read by its first
    // sample unless told.
    void ExpectEveryRoute(const std::string& name, const std::string& bytes, bool plainPpm) {
        WriteBytes(dir.Path(name), bytes);
        struct Options {
            std::vector<std::string> given;
            bool linear;
            std::optional<bool> luma;  // none: the input's own rule
        };
        const Options table[] = {
            {{}, false, std::nullopt},
            {{"--linear"}, true, std::nullopt},
            {{"--gray=luma"}, false, true},
            {{"--gray=first"}, false, false},
            {{"--linear", "--gray=luma"}, true, true},
            {{"--linear", "--gray=first"}, true, false},
        };
        // netpbm's forms are read here (netpbm reads every writer's in the test above); PNG by netpbm only.
        const bool pngReadable = NetpbmPresent(dir) && picture::CanWrite(picture::OutputFormat::Png);
        for (const Options& options : table) {
            const bool luma = options.luma.value_or(!plainPpm);
            std::vector<Rgb> expected;
            for (const Rgb& pixel : RoutePixels()) {
                const double grey = luma ? std::round(0.299 * pixel.r + 0.587 * pixel.g + 0.114 * pixel.b) : pixel.r;
                const double compared = options.linear ? Light(grey) : grey;
                // The model says nothing this near the threshold.
                ASSERT_GT(std::abs(compared - 127.5), 6) << pixel;
                const int level = compared > 127.5 ? 255 : 0;
                expected.push_back({level, level, level});
            }
            for (const char* output : {"out.ppm", "out.pgm", "out.pbm", "out.png", "out.pam"}) {
                std::string trace = name + " to " + output + " with";
                for (const std::string& option : options.given) trace += " " + option;
                SCOPED_TRACE(trace);
                const bool png = std::string(output).ends_with(".png");
                if (png && !pngReadable) continue;
                std::vector<std::string> arguments = {"-q"};
                arguments.insert(arguments.end(), options.given.begin(), options.given.end());
                arguments.insert(arguments.end(), {dir.Path(name), dir.Path(output), half});
                const testing::ProgramOutcome outcome = Cli(arguments);
                ASSERT_EQ(outcome.status, 0) << outcome.err;
                std::string written = ReadBytes(dir.Path(output));
                if (png) {
                    const testing::ProgramOutcome converted =
                        testing::RunProgram({"pngtopnm", dir.Path(output)}, testing::kNullDevice, dir);
                    ASSERT_EQ(converted.status, 0) << converted.err;
                    written = converted.out;
                }
                const std::optional<Grid> got = ParseNetpbm(written);
                ASSERT_TRUE(got);
                EXPECT_EQ(got->width, kRouteWidth);
                ASSERT_EQ(got->pixels.size(), expected.size());
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    EXPECT_EQ(got->pixels[i], expected[i]) << "pixel " << i % kRouteWidth << ", " << i / kRouteWidth;
                }
            }
        }
    }
};

TEST_F(RouteTest, APlainPpmPictureHonoursLinearAndGrayInEveryFormat) {
    std::string plain = "P3\n# made here\n7 2\n255\n";
    for (const Rgb& pixel : RoutePixels()) {
        plain += std::to_string(pixel.r) + " " + std::to_string(pixel.g) + " " + std::to_string(pixel.b) + "\n";
    }
    ExpectEveryRoute("in.ppm", plain, true);
}

TEST_F(RouteTest, ARawPpmPictureHonoursLinearAndGrayInEveryFormat) {
    std::string raw = "P6\n7 2\n255\n";
    for (const Rgb& pixel : RoutePixels()) raw += {static_cast<char>(pixel.r), static_cast<char>(pixel.g), static_cast<char>(pixel.b)};
    ExpectEveryRoute("in6.ppm", raw, false);
}

TEST_F(RouteTest, APngPictureHonoursLinearAndGrayInEveryFormat) {
#ifdef TESSARY_TEST_MAKES_PNG_AND_JPEG
    if (!picture::CanRead(picture::Format::Png)) GTEST_SKIP() << "this build has no PNG";
    ExpectEveryRoute("in.png", RgbPng(kRouteWidth, RoutePixels()), false);
#else
    GTEST_SKIP() << "this test build makes no PNG";
#endif
}

}  // namespace
}  // namespace tessary
