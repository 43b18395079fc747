// The generated matrices: their shape, what they do to greys, the patterns each
// kind promises, and the bundled examples made from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <random>

#include "engine/row_run.h"
#include "engine/threshold_matrix.h"
#include "matrixgen/matrix_check.h"
#include "matrixgen/matrix_kinds.h"
#include "matrixgen/matrix_measure.h"
#include "tests/support/files.h"

namespace tessary::matrixgen {
namespace {

Request Make(Kind kind, std::int32_t size, std::int32_t angle = 0, std::uint64_t seed = 1) {
    return {kind, size, angle, seed};
}

std::string Name(const Request& request) {
    static const char* const kNames[] = {"bayer", "cluster", "line", "blue", "threshold", "screen"};
    return std::string(kNames[static_cast<int>(request.kind)]) + " " + std::to_string(request.size) + " angle " +
           std::to_string(request.angle);
}

std::vector<std::int32_t> Thresholds(const Matrix& matrix) {
    std::vector<std::int32_t> thresholds;
    const auto divisor = static_cast<std::int32_t>(matrix.entries.size() + 1);
    for (const std::int32_t entry : matrix.entries) thresholds.push_back(ScaleEntry(entry, divisor));
    return thresholds;
}

// Where the matrix leaves a pixel of grey g white, as the run decides it.
std::vector<bool> WhiteAt(const std::vector<std::int32_t>& thresholds, std::int32_t grey) {
    std::vector<bool> white;
    for (const std::int32_t t : thresholds) white.push_back(grey > t);
    return white;
}

TEST(MatrixKinds, EveryKindHoldsEachEntryOnceAndKeepsGreys) {
    std::vector<Request> requests = {Make(Kind::Threshold, 0)};
    for (const std::int32_t n : {2, 4, 8, 16, 32, 64, 128, 256}) requests.push_back(Make(Kind::Bayer, n));
    for (const std::int32_t n : {2, 3, 4, 7, 8, 16, 33, 64}) {
        requests.push_back(Make(Kind::Cluster, n));
        requests.push_back(Make(Kind::Cluster, n, 45));
    }
    for (const std::int32_t n : {2, 3, 4, 8, 13, 64, 256}) {
        for (const std::int32_t angle : {0, 45, 90}) requests.push_back(Make(Kind::Line, n, angle));
    }
    for (const std::int32_t n : {4, 5, 16, 31, 64}) requests.push_back(Make(Kind::Blue, n));
    for (const Spot spot : {Spot::Round, Spot::Ellipse, Spot::Square, Spot::Diamond, Spot::Line}) {
        for (const double angle : {0.0, 15.0, 45.0}) {
            Request screen = Make(Kind::Screen, 0);
            screen.screen = {6, angle, 0, spot, spot != Spot::Square};
            requests.push_back(screen);
        }
    }
    for (const Request& request : requests) {
        SCOPED_TRACE(Name(request));
        ASSERT_TRUE(RequestProblem(request).empty());
        const Matrix matrix = Generate(request);
        const auto n = static_cast<std::int32_t>(matrix.entries.size());
        ASSERT_EQ(n, static_cast<std::int64_t>(matrix.width) * matrix.height);
        std::vector<std::int32_t> sorted = matrix.entries;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::int32_t> oneToN(n);
        std::iota(oneToN.begin(), oneToN.end(), 1);
        ASSERT_EQ(sorted, oneToN);

        // A ramp of the greys 0 to 255, each over a whole tile, keeps its mean;
        // a flat grey g comes out with a share of g / 255 white.
        const std::vector<std::int32_t> thresholds = Thresholds(matrix);
        std::int64_t whiteInRamp = 0;
        for (std::int32_t grey = 0; grey <= 255; ++grey) {
            const std::vector<bool> white = WhiteAt(thresholds, grey);
            const auto count = std::count(white.begin(), white.end(), true);
            whiteInRamp += count;
            EXPECT_NEAR(static_cast<double>(count) / n, grey / 255.0, 1.0 / n + 1e-12) << "grey " << grey;
        }
        EXPECT_NEAR(255.0 * whiteInRamp / (256.0 * n), 127.5, 1.0);
    }
}

TEST(MatrixKinds, BayerFollowsItsClosedForm) {
    // Bit k of the row and the column (k = 0 the lowest) gives the digit
    // 2 × (r XOR c) + r in base 4, at the place from the top: the recursion
    // 4 × M + (0 2 / 3 1) unrolled.
    for (const std::int32_t n : {2, 4, 16, 256}) {
        SCOPED_TRACE(n);
        const Matrix matrix = Generate(Make(Kind::Bayer, n));
        EXPECT_EQ(matrix.title, "Bayer " + std::to_string(n) + "x" + std::to_string(n));
        int bits = 0;
        while ((1 << bits) < n) ++bits;
        for (std::int32_t r = 0; r < n; ++r) {
            for (std::int32_t c = 0; c < n; ++c) {
                std::int32_t index = 0;
                for (int k = 0; k < bits; ++k) {
                    const int rk = (r >> k) & 1, ck = (c >> k) & 1;
                    index += (2 * (rk ^ ck) + rk) << (2 * (bits - 1 - k));
                }
                ASSERT_EQ(matrix.entries[r * n + c], index + 1) << r << ", " << c;
            }
        }
    }
}

TEST(MatrixKinds, BayerEightIsImageMagicksO8x8Transposed) {
    // ImageMagick's thresholds.xml, map o8x8 (divisor 65, as ours: n + 1).
    const std::int32_t o8x8[8][8] = {
        {1, 49, 13, 61, 4, 52, 16, 64},  {33, 17, 45, 29, 36, 20, 48, 32}, {9, 57, 5, 53, 12, 60, 8, 56},
        {41, 25, 37, 21, 44, 28, 40, 24}, {3, 51, 15, 63, 2, 50, 14, 62},  {35, 19, 47, 31, 34, 18, 46, 30},
        {11, 59, 7, 55, 10, 58, 6, 54},  {43, 27, 39, 23, 42, 26, 38, 22}};
    const Matrix matrix = Generate(Make(Kind::Bayer, 8));
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) EXPECT_EQ(matrix.entries[r * 8 + c], o8x8[c][r]) << r << ", " << c;
    }
}

// 4-connected groups of white cells, the tile repeating on every side.
int GroupsOnTorus(const std::vector<bool>& white, std::int32_t size) {
    std::vector<int> group(white.size(), -1);
    int groups = 0;
    for (std::size_t start = 0; start < white.size(); ++start) {
        if (!white[start] || group[start] >= 0) continue;
        std::vector<std::size_t> stack{start};
        group[start] = groups;
        while (!stack.empty()) {
            const std::size_t cell = stack.back();
            stack.pop_back();
            const std::int32_t r = static_cast<std::int32_t>(cell) / size, c = static_cast<std::int32_t>(cell) % size;
            const std::int32_t next[4][2] = {{r, c + 1}, {r, c - 1}, {r + 1, c}, {r - 1, c}};
            for (const auto& [nr, nc] : next) {
                const auto other = static_cast<std::size_t>(((nr + size) % size) * size + (nc + size) % size);
                if (white[other] && group[other] < 0) {
                    group[other] = groups;
                    stack.push_back(other);
                }
            }
        }
        ++groups;
    }
    return groups;
}

TEST(MatrixKinds, ClusteredDotsGrowAsOneDotEach) {
    // At every level, the white cells are one dot a tile (two at 45 degrees,
    // where the tile holds two), or fewer once the dots touch.
    for (const std::int32_t angle : {0, 45}) {
        for (const std::int32_t n : {3, 4, 8, 9, 16, 64}) {
            SCOPED_TRACE(std::to_string(n) + " at " + std::to_string(angle));
            const Matrix matrix = Generate(Make(Kind::Cluster, n, angle));
            const int dots = angle == 45 ? 2 : 1;
            std::vector<bool> white(matrix.entries.size());
            for (std::int32_t level = 1; level <= n * n; ++level) {
                for (std::size_t cell = 0; cell < white.size(); ++cell) white[cell] = matrix.entries[cell] <= level;
                ASSERT_LE(GroupsOnTorus(white, n), dots) << "level " << level;
            }
            // Both dots of the 45-degree tile are there once each has a cell.
            if (angle == 45 && n >= 4) {
                for (std::size_t cell = 0; cell < white.size(); ++cell) white[cell] = matrix.entries[cell] <= n;
                EXPECT_EQ(GroupsOnTorus(white, n), 2);
            }
        }
    }
}

// The power of the pattern's spectrum, radially averaged over 0 < |f| <= band
// (in cycles a tile), over the power white noise of the same share has there.
double LowBandShare(const std::vector<bool>& white, std::int32_t size, double band) {
    using Complex = std::complex<double>;
    const std::size_t n = white.size();
    const double share = static_cast<double>(std::count(white.begin(), white.end(), true)) / n;
    std::vector<Complex> rows(n), spectrum(n);
    for (std::int32_t r = 0; r < size; ++r) {
        for (std::int32_t u = 0; u < size; ++u) {
            Complex sum = 0;
            for (std::int32_t c = 0; c < size; ++c) {
                if (white[r * size + c]) sum += std::polar(1.0, -2 * std::numbers::pi * u * c / size);
            }
            rows[r * size + u] = sum;
        }
    }
    for (std::int32_t u = 0; u < size; ++u) {
        for (std::int32_t v = 0; v < size; ++v) {
            Complex sum = 0;
            for (std::int32_t r = 0; r < size; ++r) sum += rows[r * size + u] * std::polar(1.0, -2 * std::numbers::pi * v * r / size);
            spectrum[v * size + u] = sum;
        }
    }
    double power = 0;
    int count = 0;
    for (std::int32_t v = 0; v < size; ++v) {
        for (std::int32_t u = 0; u < size; ++u) {
            const double fu = u < size / 2 ? u : u - size, fv = v < size / 2 ? v : v - size;
            const double radius = std::sqrt(fu * fu + fv * fv);
            if (radius == 0 || radius > band) continue;
            power += std::norm(spectrum[v * size + u]);
            ++count;
        }
    }
    // Independent cells of that share: n × share × (1 − share) at each frequency.
    return power / count / (n * share * (1 - share));
}

TEST(MatrixKinds, BlueNoiseHasLittleLowFrequencyPower) {
    // Lowest band: up to an eighth of the highest frequency, 0 < |f| <= N / 16.
    for (const std::int32_t size : {32, 64}) {
        const Matrix matrix = Generate(Make(Kind::Blue, size));
        double worst = 0;
        for (int eighth = 1; eighth <= 7; ++eighth) {
            std::vector<bool> white(matrix.entries.size());
            for (std::size_t cell = 0; cell < white.size(); ++cell) {
                white[cell] = matrix.entries[cell] <= size * size * eighth / 8;
            }
            const double share = LowBandShare(white, size, size / 16.0);
            worst = std::max(worst, share);
            EXPECT_LE(share, 0.1) << size << " at " << eighth << "/8";
        }
        std::cout << "blue " << size << ": low band at most " << worst << " of white noise's\n";
    }
    // The same measure tells white noise apart.
    std::mt19937 random(7);
    std::vector<bool> noise(64 * 64);
    for (std::size_t cell = 0; cell < noise.size(); ++cell) noise[cell] = random() % 2 == 0;
    EXPECT_GT(LowBandShare(noise, 64, 4.0), 0.5);
}

// At every share of the cells a grey can ask for, the lightest and darkest
// included: little power at the lowest frequencies and no empty circle much
// larger than a hexagonal lattice of as many dots leaves.
TEST(MatrixKinds, BlueNoiseIsEvenAtEveryGrey) {
    const std::int32_t size = 64, cells = size * size;
    const Matrix matrix = Generate(Make(Kind::Blue, size));
    for (int k = 1; k <= 255; ++k) {
        const PatternMeasure measure = MeasureLevel(matrix.entries, size, (cells * k + 128) / 256);
        EXPECT_LE(measure.lowPower, 0.2) << k << "/256";
        EXPECT_LE(measure.emptyCircle, 1.9) << k << "/256";
    }
}

// The measures tell what they measure: white noise has about its own power low
// and leaves large gaps; dots in half the tile only, a great deal of power; a
// lattice, no power and the smallest circles.
TEST(MatrixKinds, TheEvennessMeasuresTellPatternsApart) {
    const std::int32_t size = 64, cells = size * size;
    std::vector<std::int32_t> order(cells);
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    const PatternMeasure noise = MeasureLevel(order, size, cells / 16);
    EXPECT_GT(noise.lowPower, 0.3);
    EXPECT_GT(noise.emptyCircle, 2.0);
    // Cells by row: a sixteenth of them is the top four rows.
    std::iota(order.begin(), order.end(), 1);
    EXPECT_GT(MeasureLevel(order, size, cells / 16).lowPower, 10.0);
    // Every fourth cell of every fourth row first: a square lattice.
    std::vector<std::int32_t> lattice(cells);
    std::int32_t next = 1;
    for (const bool onLattice : {true, false}) {
        for (std::int32_t cell = 0; cell < cells; ++cell) {
            if ((cell % 4 == 0 && cell / size % 4 == 0) == onLattice) lattice[cell] = next++;
        }
    }
    const PatternMeasure square = MeasureLevel(lattice, size, cells / 16);
    EXPECT_EQ(square.dots, cells / 16);
    EXPECT_LT(square.lowPower, 1e-9);
    // Half a diagonal of 4 over a hexagonal lattice's covering radius at that density.
    EXPECT_NEAR(square.emptyCircle, std::sqrt(8.0) / (std::sqrt(2.0 * 16 / std::sqrt(3.0)) / std::sqrt(3.0)), 1e-9);
    // Past half the cells, the pattern is the darker cells.
    EXPECT_EQ(MeasureLevel(lattice, size, cells - cells / 16).dots, cells / 16);
}

TEST(MatrixKinds, BlueNoiseFollowsItsSeed) {
    const Matrix one = Generate(Make(Kind::Blue, 16, 0, 1)), again = Generate(Make(Kind::Blue, 16, 0, 1));
    const Matrix other = Generate(Make(Kind::Blue, 16, 0, 2));
    EXPECT_EQ(one.entries, again.entries);
    EXPECT_NE(one.entries, other.entries);
    EXPECT_EQ(one.title, "Blue noise 16x16, seed 1");
}

// A threshold at a level: every cell's threshold is that grey, as --threshold
// takes it, for 8-bit greys and (where a small matrix can) for 16-bit ones too,
// and the check finds nothing wrong with it.
TEST(MatrixKinds, AThresholdAtALevelIsThatGreyInEveryCell) {
    for (const char* text : {"0", "1", "100", "127", "200", "254", "40%", "37.5%", "0.5%", "99.5%"}) {
        SCOPED_TRACE(text);
        const RowRunSettings::Threshold level = *ThresholdAt(text);
        Request request = Make(Kind::Threshold, 0);
        request.level = level.narrow, request.wideLevel = level.wide, request.levelText = text;
        ASSERT_EQ(RequestProblem(request), "");
        const Matrix matrix = Generate(request);
        const auto cells = static_cast<std::int32_t>(matrix.entries.size());
        EXPECT_EQ(cells, matrix.width * matrix.height);
        EXPECT_LE(cells, 1023);
        for (const std::int32_t entry : matrix.entries) ASSERT_EQ(ScaleEntry(entry, cells + 1), level.narrow);
        // Grey 0 alone would take 65535 cells in 16 bits; 255 hold it in 8.
        if (std::string_view(text) != "0") {
            EXPECT_EQ(ScaleEntryHeld(matrix.entries[0], cells + 1, 65535), level.wide);
        }
        // And it is the smallest such matrix: no fewer cells hold the level
        // (with the 16-bit one, where the matrix holds that).
        const bool holdsWide = ScaleEntryHeld(matrix.entries[0], cells + 1, 65535) == level.wide;
        for (std::int32_t fewer = 1; fewer < cells; ++fewer) {
            for (std::int32_t entry = 1; entry <= fewer; ++entry) {
                ASSERT_FALSE(ScaleEntry(entry, fewer + 1) == level.narrow &&
                             (!holdsWide || ScaleEntryHeld(entry, fewer + 1, 65535) == level.wide))
                    << "entry " << entry << " of " << fewer << " cells holds it already";
            }
        }
        EXPECT_TRUE(CheckMatrixFile(MatrixFileText(matrix)).findings.empty());
        EXPECT_EQ(matrix.title, std::string(text).ends_with('%')
                                    ? "Threshold at grey " + std::to_string(level.narrow) + " (" + text + ")"
                                    : "Threshold at grey " + std::string(text));
    }
    // A grey every sample is at or below has no matrix: every pixel would be black.
    for (const char* text : {"255", "100%"}) {
        Request request = Make(Kind::Threshold, 0);
        request.level = ThresholdAt(text)->narrow, request.levelText = text;
        EXPECT_NE(RequestProblem(request), "") << text;
    }
}

Request ScreenOf(double period, double angle, Spot spot = Spot::Round, bool blackDot = true) {
    Request request = Make(Kind::Screen, 0);
    request.screen = {period, angle, 0, spot, blackDot};
    return request;
}

// The angles screen printers use, and others: the tile's screen is within 1 %
// of the period and 0.5 degrees of the angle, as its own spectrum shows it: the
// strongest frequency of the half-grey pattern.
TEST(MatrixKinds, AScreenIsAtItsAngleAndFrequency) {
    for (const auto& [period, angle] : {std::pair{6.0, 15.0}, {6.0, 75.0}, {5.0, 22.5}, {600 / 85.0, 45.0}, {4.5, 0.0},
                                        {8.0, -30.0}, {7.25, 90.0}, {5.0, 189.5}}) {
        SCOPED_TRACE(::testing::Message() << period << " pixels at " << angle);
        const std::optional<ScreenTile> tile = FitScreen(ScreenOf(period, angle).screen);
        ASSERT_TRUE(tile);
        EXPECT_LE(std::abs(tile->period - period) / period, 0.01);
        const auto offAngle = [&](double got) { return std::abs(std::fmod(got - angle + 405.0, 90.0) - 45.0); };
        EXPECT_LE(offAngle(tile->angle), 0.5);
        const Matrix matrix = Generate(ScreenOf(period, angle));
        const std::int32_t n = matrix.width;
        ASSERT_EQ(n, tile->size);
        std::vector<double> pattern(matrix.entries.size());
        for (std::size_t cell = 0; cell < pattern.size(); ++cell) pattern[cell] = 2 * matrix.entries[cell] > n * n ? 1 : -1;
        // The spectrum a row at a time, then a column at a time.
        std::vector<std::complex<double>> rows(pattern.size()), spectrum(pattern.size());
        std::vector<std::complex<double>> turns(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) turns[static_cast<std::size_t>(i)] = std::polar(1.0, -2 * std::numbers::pi * i / n);
        const auto turn = [&](std::int64_t steps) { return turns[static_cast<std::size_t>(steps % n)]; };
        for (std::int32_t r = 0; r < n; ++r) {
            for (std::int32_t u = 0; u < n; ++u) {
                for (std::int32_t c = 0; c < n; ++c) rows[r * n + u] += pattern[r * n + c] * turn(std::int64_t{u} * c);
            }
        }
        for (std::int32_t v = 0; v < n; ++v) {
            for (std::int32_t u = 0; u < n; ++u) {
                for (std::int32_t r = 0; r < n; ++r) spectrum[v * n + u] += rows[r * n + u] * turn(std::int64_t{v} * r);
            }
        }
        double strongest = 0;
        std::int32_t fu = 0, fv = 0;
        for (std::int32_t v = 0; v < n; ++v) {
            for (std::int32_t u = 0; u < n; ++u) {
                if ((u == 0 && v == 0) || std::norm(spectrum[v * n + u]) <= strongest + 1e-6) continue;
                strongest = std::norm(spectrum[v * n + u]);
                fu = u <= n / 2 ? u : u - n, fv = v <= n / 2 ? v : v - n;
            }
        }
        EXPECT_LE(std::abs(n / std::hypot(fu, fv) - period) / period, 0.01) << fu << ", " << fv;
        EXPECT_LE(offAngle(std::atan2(fv, fu) * 180 / std::numbers::pi), 0.5) << fu << ", " << fv;
    }
    // Too fine, too coarse, or no tile that holds it.
    for (const double period : {1.9, 257.0}) EXPECT_NE(RequestProblem(ScreenOf(period, 22.5)), "") << period;
    EXPECT_NE(RequestProblem(ScreenOf(200.5, 22.5)), "");
}

// Black pixels in 8-connected groups, the tile repeating on every side; the
// size of each.
std::vector<int> BlackGroups(const std::vector<bool>& white, std::int32_t size) {
    std::vector<int> group(white.size(), -1), sizes;
    for (std::size_t start = 0; start < white.size(); ++start) {
        if (white[start] || group[start] >= 0) continue;
        std::vector<std::size_t> stack{start};
        group[start] = static_cast<int>(sizes.size());
        int count = 0;
        while (!stack.empty()) {
            const std::size_t cell = stack.back();
            stack.pop_back();
            ++count;
            const std::int32_t r = static_cast<std::int32_t>(cell) / size, c = static_cast<std::int32_t>(cell) % size;
            for (std::int32_t dr = -1; dr <= 1; ++dr) {
                for (std::int32_t dc = -1; dc <= 1; ++dc) {
                    const auto other = static_cast<std::size_t>(((r + dr + size) % size) * size + (c + dc + size) % size);
                    if (!white[other] && group[other] < 0) {
                        group[other] = static_cast<int>(sizes.size());
                        stack.push_back(other);
                    }
                }
            }
        }
        sizes.push_back(count);
    }
    return sizes;
}

// In the light tones each dot is a black dot of its own, all of one size to a
// pixel, at every grey until they touch; with --dot white, the same for the
// white dots in the dark tones.
TEST(MatrixKinds, AScreensDotsGrowAsOneEachInOnePiece) {
    for (const Spot spot : {Spot::Round, Spot::Ellipse, Spot::Square, Spot::Diamond}) {
        for (const bool blackDot : {true, false}) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(spot) << (blackDot ? " black" : " white"));
            const Matrix matrix = Generate(ScreenOf(9, 22.5, spot, blackDot));
            const std::int32_t n = matrix.width;
            const std::int32_t dots = FitScreen(ScreenOf(9, 22.5).screen)->dots;
            const std::vector<std::int32_t> thresholds = Thresholds(matrix);
            // Greys whose dots have a pixel each and cover up to a fifth of the tile.
            for (std::int32_t grey = 0; grey <= 255; ++grey) {
                std::vector<bool> white = WhiteAt(thresholds, grey);
                // A white dot is a black one with the greys turned over.
                if (!blackDot) white.flip();
                const auto dotted = std::count(white.begin(), white.end(), false);
                if (dotted < dots || dotted * 5 > n * n) continue;
                const std::vector<int> sizes = BlackGroups(white, n);
                ASSERT_EQ(static_cast<std::int32_t>(sizes.size()), dots) << "grey " << grey;
                const auto [smallest, largest] = std::minmax_element(sizes.begin(), sizes.end());
                ASSERT_LE(*largest - *smallest, 1) << "grey " << grey;
            }
        }
    }
}

// A matrix named by its making is the request tessary-matrix's command line
// makes of the same words; other names are none, and wrong ones say why.
TEST(MatrixKinds, AMatrixNamedByItsMakingIsThatRequest) {
    const auto same = [](const char* name, const Request& request) {
        SCOPED_TRACE(name);
        const std::optional<Request> made = MatrixByItsMaking(name);
        ASSERT_TRUE(made);
        EXPECT_EQ(MatrixFileText(Generate(*made)), MatrixFileText(Generate(request)));
    };
    same("bayer:8", Make(Kind::Bayer, 8));
    same("blue:16", Make(Kind::Blue, 16));
    same("blue:16,seed=9", Make(Kind::Blue, 16, 0, 9));
    same("cluster:8,angle=45", Make(Kind::Cluster, 8, 45));
    same("line:4,angle=90", Make(Kind::Line, 4, 90));
    same("threshold:", Make(Kind::Threshold, 0));
    same("screen:cell=7,angle=15,shape=ellipse,dot=white", ScreenOf(7, 15, Spot::Ellipse, false));
    Request lines = ScreenOf(600 / 45.0, 22.5);
    lines.screen.dpi = 600;
    same("screen:lpi=45,dpi=600,angle=22.5", lines);
    Request level = Make(Kind::Threshold, 0);
    level.level = 102, level.wideLevel = 26214, level.levelText = "40%";
    same("threshold:level=40%", level);
    for (const char* other : {"bayer8", "blue64.txt", "C:\\matrices\\m.txt", "photo:1", "", ":8"}) {
        EXPECT_FALSE(MatrixByItsMaking(other)) << other;
    }
    const std::pair<const char*, const char*> wrong[] = {
        {"blue:3", "blue N: N is from 4 to 256"},
        {"blue:", "blue needs one N"},
        {"blue:16,seed=x", "seed needs a whole number, not 'x'"},
        {"bayer:4,angle=45", "angle is for cluster, line and screen"},
        {"screen:lpi=45", "screen needs lpi and dpi, or cell"},
        {"screen:cell=8,shape=star", "shape is round, ellipse, square, diamond or line, not 'star'"},
        {"cluster:8,colour=red", "unknown option 'colour'"},
        {"threshold:level=255", "threshold --level: 255 leaves every pixel black; give a grey from 0 to 254 or a share below 100%"},
    };
    for (const auto& [name, reason] : wrong) {
        try {
            MatrixByItsMaking(name);
            ADD_FAILURE() << name << " was taken";
        } catch (const EMatrixRequest& error) {
            EXPECT_EQ(error.Message(), reason) << name;
        }
    }
}

TEST(MatrixKinds, RequestsOutsideTheRangesAreRefused) {
    const Request refused[] = {Make(Kind::Bayer, 1),   Make(Kind::Bayer, 12),      Make(Kind::Bayer, 512),
                               Make(Kind::Cluster, 1), Make(Kind::Cluster, 65),    Make(Kind::Cluster, 8, 30),
                               Make(Kind::Line, 1),    Make(Kind::Line, 4, 60),    Make(Kind::Blue, 3),
                               Make(Kind::Blue, 257),  Make(Kind::Cluster, 8, 90), Make(Kind::Line, 257)};
    for (const Request& request : refused) EXPECT_FALSE(RequestProblem(request).empty()) << Name(request);
}

TEST(MatrixKinds, TheBundledMatricesAreTheGeneratorsOwn) {
    // Also on every target: the same bytes for blue noise everywhere.
    const std::pair<const char*, Request> bundled[] = {
        {"bayer2.txt", Make(Kind::Bayer, 2)},
        {"bayer4.txt", Make(Kind::Bayer, 4)},
        {"bayer8.txt", Make(Kind::Bayer, 8)},
        {"bayer16.txt", Make(Kind::Bayer, 16)},
        {"cluster4.txt", Make(Kind::Cluster, 4)},
        {"cluster8.txt", Make(Kind::Cluster, 8)},
        {"cluster8-45.txt", Make(Kind::Cluster, 8, 45)},
        {"line4.txt", Make(Kind::Line, 4)},
        {"blue16.txt", Make(Kind::Blue, 16)},
        {"blue64.txt", Make(Kind::Blue, 64)},
        {"threshold.txt", Make(Kind::Threshold, 0)},
    };
    for (const auto& [name, request] : bundled) {
        EXPECT_EQ(testing::ReadBytes(std::string(TESSARY_EXAMPLES) + "/" + name), MatrixFileText(Generate(request)))
            << name;
    }
}

TEST(MatrixKinds, TheFileTextHasTitleSizeAndRowsInCrLfLines) {
    EXPECT_EQ(MatrixFileText(Generate(Make(Kind::Bayer, 2))), "Bayer 2x2\r\n2 2\r\n1 3\r\n4 2\r\n");
    EXPECT_EQ(MatrixFileText(Generate(Make(Kind::Threshold, 0))), "Threshold 1x1\r\n1 1\r\n1\r\n");
}

}  // namespace
}  // namespace tessary::matrixgen
