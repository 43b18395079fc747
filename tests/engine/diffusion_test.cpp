// Error diffusion against a model worked out here on a whole grid: each kernel,
// both directions, two and four levels; rows in passes as rows in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/diffusion.h"

namespace tessary {
namespace {

using Grid = std::vector<std::vector<int>>;

// The model: the whole picture's errors in one grid; each pixel in its row's
// order takes the level nearest its grey (at 16 bits) plus its error and hands
// the difference on, each share rounded to nearest.
Grid Model(const DiffusionKernel& kernel, const Grid& greys, int levels, bool serpentine) {
    const int height = static_cast<int>(greys.size()), width = static_cast<int>(greys[0].size());
    std::vector<std::vector<long long>> error(height, std::vector<long long>(width));
    Grid out(height, std::vector<int>(width));
    for (int y = 0; y < height; ++y) {
        const bool back = serpentine && y % 2 == 1;
        for (int i = 0; i < width; ++i) {
            const int x = back ? width - 1 - i : i;
            const long long value = greys[y][x] * 257LL + error[y][x];
            int best = 0;
            for (int k = 1; k < levels; ++k) {
                const double target = 65535.0 * k / (levels - 1);
                const double bestTarget = 65535.0 * best / (levels - 1);
                if (std::abs(value - target) < std::abs(value - bestTarget)) best = k;
            }
            out[y][x] = best;
            const long long levelValue = (best * 65535LL * 2 + (levels - 1)) / (2LL * (levels - 1));
            const long long e = value - levelValue;
            for (int r = 0; r < kernel.height; ++r) {
                for (int c = 0; c < kernel.width; ++c) {
                    const int w = kernel.weights[static_cast<std::size_t>(r * kernel.width + c)];
                    const int tx = x + (c - kernel.origin) * (back ? -1 : 1), ty = y + r;
                    if (w == 0 || tx < 0 || tx >= width || ty >= height) continue;
                    const long long a = e * w, d = kernel.divisor;
                    error[ty][tx] += a >= 0 ? (2 * a + d) / (2 * d) : -((-2 * a + d) / (2 * d));
                }
            }
        }
    }
    return out;
}

// The rows given in order, or (inPasses) as Adam7 passes give them.
Grid Diffused(const DiffusionKernel& kernel, const Grid& greys, int levels, bool serpentine, bool inPasses = false) {
    const int height = static_cast<int>(greys.size()), width = static_cast<int>(greys[0].size());
    PackedPicture picture(width, height, BitsForLevels(levels));
    DiffusionDither dither(kernel, picture, levels, serpentine, {});
    if (!inPasses) {
        for (int y = 0; y < height; ++y) {
            std::vector<std::uint8_t> row(greys[y].begin(), greys[y].end());
            dither.Row(y, row.data(), width, 0, 1);
        }
    } else {
        const int firstX[7] = {0, 4, 0, 2, 0, 1, 0}, stepX[7] = {8, 8, 4, 4, 2, 2, 1};
        const int firstY[7] = {0, 0, 4, 0, 2, 0, 1}, stepY[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass) {
            for (int y = firstY[pass]; y < height; y += stepY[pass]) {
                std::vector<std::uint8_t> row;
                for (int x = firstX[pass]; x < width; x += stepX[pass]) row.push_back(static_cast<std::uint8_t>(greys[y][x]));
                if (!row.empty()) dither.Row(y, row.data(), static_cast<std::int32_t>(row.size()), firstX[pass], stepX[pass]);
            }
        }
    }
    dither.Finish();
    Grid out(height, std::vector<int>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) out[y][x] = static_cast<int>(PackedPicture::Level(picture.Row(y), x, picture.BitsPerPixel()));
    }
    return out;
}

// A kernel as its file would hold it, under another title: a kernel read from a
// file goes by its taps, not by the built-in's own code.
std::string KernelFile(const DiffusionKernel& kernel, const std::string& title) {
    std::string text = title + "\r\n" + std::to_string(kernel.width) + " " + std::to_string(kernel.height) + " " +
                       std::to_string(kernel.divisor) + "\r\n";
    for (int r = 0; r < kernel.height; ++r) {
        for (int c = 0; c < kernel.width; ++c) {
            if (c > 0) text += " ";
            if (r == 0 && c < kernel.origin) {
                text += "-";
            } else if (r == 0 && c == kernel.origin) {
                text += "*";
            } else {
                text += std::to_string(kernel.weights[static_cast<std::size_t>(r * kernel.width + c)]);
            }
        }
        text += "\r\n";
    }
    return text;
}

TEST(DiffusionTest, EachKernelDiffusesAsTheModelDoes) {
    // A 4 x 4 grey, and a larger noise where each share's rounding comes to count.
    const Grid grey = {{10, 200, 90, 130}, {60, 128, 255, 0}, {33, 77, 140, 180}, {250, 5, 99, 64}};
    Grid noise(48, std::vector<int>(48));
    std::uint32_t seed = 7;
    for (auto& row : noise) {
        for (int& sample : row) sample = static_cast<int>((seed = seed * 1103515245u + 12345u) >> 24);
    }
    // The built-ins, each also read from its file; kernels of files whose divisor
    // is no power of two, one that hands on all of the error, one that loses some.
    std::vector<std::pair<std::string, DiffusionKernel>> kernels;
    for (const std::string_view name : KernelNames()) {
        const DiffusionKernel known = *KernelNamed(name);
        kernels.emplace_back(name, known);
        kernels.emplace_back(std::string(name) + " read from a file", ParseKernel(KernelFile(known, "Mine")));
    }
    kernels.emplace_back("divisor 13", ParseKernel("Thirteen\n4 2 13\n- * 5 2\n1 3 2 0\n"));
    kernels.emplace_back("divisor 10, losing one tenth", ParseKernel("Lossy\n3 3 10\n- * 4\n1 2 1\n0 1 0\n"));
    for (const auto& [name, kernel] : kernels) {
        for (const int levels : {2, 4}) {
            for (const bool serpentine : {true, false}) {
                SCOPED_TRACE(name + " levels " + std::to_string(levels) + (serpentine ? " serpentine" : ""));
                EXPECT_EQ(Diffused(kernel, grey, levels, serpentine), Model(kernel, grey, levels, serpentine));
                EXPECT_EQ(Diffused(kernel, noise, levels, serpentine), Model(kernel, noise, levels, serpentine));
            }
        }
    }
    EXPECT_FALSE(KernelNamed("floyd"));
}

TEST(DiffusionTest, AFlatGreyKeepsItsMeanAndPassesGiveTheRowsResult) {
    const DiffusionKernel kernel = *KernelNamed("floyd-steinberg");
    const Grid flat(64, std::vector<int>(64, 64));
    const Grid out = Diffused(kernel, flat, 2, true);
    int whites = 0;
    for (const auto& row : out) whites += static_cast<int>(std::count(row.begin(), row.end(), 1));
    // 1028 of 4096, less what falls off the edges.
    EXPECT_NEAR(whites, 64 * 64 * 64 / 255.0, 0.01 * 64 * 64);
    Grid ramp(19, std::vector<int>(21));
    for (int y = 0; y < 19; ++y) {
        for (int x = 0; x < 21; ++x) ramp[y][x] = (x * 12 + y * 5) % 256;
    }
    EXPECT_EQ(Diffused(kernel, ramp, 4, true, true), Diffused(kernel, ramp, 4, true));
}

TEST(DiffusionTest, AKernelFileReadsAsItsTextSays) {
    // Floyd-Steinberg written out diffuses as the built-in kernel.
    const DiffusionKernel written = ParseKernel("My Floyd-Steinberg\r\n3 2 16\r\n- * 7\r\n3 5 1\r\n");
    const DiffusionKernel known = *KernelNamed("floyd-steinberg");
    EXPECT_EQ(written.name, "My Floyd-Steinberg");
    EXPECT_EQ(written.origin, known.origin);
    EXPECT_EQ(written.weights, known.weights);
    const Grid grey = {{10, 200, 90, 130}, {60, 128, 255, 0}, {33, 77, 140, 180}, {250, 5, 99, 64}};
    EXPECT_EQ(Diffused(written, grey, 2, true), Diffused(known, grey, 2, true));
    // A pixel at the row's start, numbers spread over lines, lone CR and LF.
    const DiffusionKernel spread = ParseKernel("Down only\r1\n2\n2\r*\n2\n");
    EXPECT_EQ(spread.origin, 0);
    EXPECT_EQ(spread.weights, (std::vector<std::int32_t>{0, 2}));

    const std::pair<const char*, const char*> wrong[] = {
        {"T\n0 2 16\n", "line 2: the width is '0', not a whole number from 1 to 16"},
        {"T\n3 17 16\n", "line 2: the height is '17', not a whole number from 1 to 16"},
        {"T\n3 2 0\n", "line 2: the divisor is '0', not a whole number from 1 to 65535"},
        {"T\n3 2 16\n- 7 *\n3 5 1\n", "line 3: the first row holds '7' before its '*': a pixel's error goes only to pixels after it, so each place before it is '-'"},
        {"T\n3 2 16\n- - -\n3 5 1\n", "line 3: the first row has no '*' for the pixel itself"},
        {"T\n3 2 16\n- * 7\n3 x 1\n", "line 4: the weight is 'x', not a whole number from 0 to 65535"},
        {"T\n3 2 16\n- * 7\n3 5\n", "the file ends before its weight"},
        {"T\n3 2 16\n- * 8\n3 5 1\n", "the weights add up to 17, more than the divisor 16: the error would grow as it is handed on"},
        {"T\n3 2 16\n- * 7\n3 5 1 0\n", "line 4: '0' follows the last row: the width 3 and height 2 give 6 places"},
        {"T\n2 1 4\n", "the file ends before the first row's '*', the pixel itself"},
        {"", "the file ends before its width"},
    };
    for (const auto& [text, reason] : wrong) {
        SCOPED_TRACE(text);
        try {
            ParseKernel(text);
            ADD_FAILURE() << "read as a kernel";
        } catch (const EKernelError& error) {
            EXPECT_EQ(error.Message(), reason);
        }
    }
}

}  // namespace
}  // namespace tessary
