// How blue two matrices of one size are, share by share: ours and a reference.
// Each is a matrix file (title, size, entries 1 to n) or a PGM whose values rank
// the cells (equals by their place). For every share k/256 of the cells and the
// sparser 1/512 and 1/1024, the power of the lowest frequencies against white
// noise's and the largest empty circle against a hexagonal lattice's; then the
// worst of each and the targets: at most 0.2 and 1.9 from 1/256 to 255/256, and
// at the sparser shares at most 1.25 times the reference's.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "matrixgen/matrix_measure.h"

namespace {

// Turns two matrices into rankings of their cells and measures both at the same dot counts. Read
// brings either file form to ranks 1 to n, so that main can hand MeasureLevel a ranking and a
// level without knowing the source. main first lists the levels with their names, then walks them
// once, printing a selection of rows while it gathers the worst figures and the sparse verdict.
// Sparse shares are judged against the reference, the others against fixed targets.
struct Ranked {
    std::int32_t size = 0;
    std::vector<std::int32_t> entries;
};

bool Fail(const std::string& message) {
    std::fprintf(stderr, "blue_noise: %s\n", message.c_str());
    return false;
}

bool Read(const std::string& path, Ranked& out) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A failed open sets the fail bit without the end-of-file bit, so a missing file ends here
    // rather than as an empty matrix.
    if (!file && !file.eof()) return Fail("cannot read " + path);
    std::vector<std::int64_t> values;
    std::int32_t width = 0, height = 0;
    if (bytes.rfind("P5", 0) == 0) {
        std::istringstream header(bytes);
        std::string magic;
        long maxval = 0;
        header >> magic >> width >> height >> maxval;
        // One white-space byte parts maxval from the raster; it is stepped over by count, since a
        // raster byte may itself look like white space.
        const auto start = static_cast<std::size_t>(header.tellg()) + 1;
        const int size = maxval > 255 ? 2 : 1;
        if (bytes.size() < start + static_cast<std::size_t>(width) * height * size) return Fail(path + ": short PGM");
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + start + i * size);
            // Two-byte samples come high byte first: bytes 1 and 2 give 258.
            values.push_back(size == 2 ? p[0] << 8 | p[1] : p[0]);
        }
    } else {
        std::istringstream text(bytes);
        std::string title;
        std::getline(text, title);
        text >> width >> height;
        // Stops at the end or at the first token that is no number; the count check below then
        // refuses too few entries as well as too many.
        for (std::int64_t v; text >> v;) values.push_back(v);
    }
    if (width != height || width <= 0 || values.size() != static_cast<std::size_t>(width) * height) {
        return Fail(path + ": not a square matrix");
    }
    std::vector<std::int32_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so equal values keep their cell order and the same file gives the same ranking each
    // time.
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) { return values[a] < values[b]; });
    out.size = width;
    out.entries.assign(values.size(), 0);
    // Inverts the sorted order: values 5 3 5 1 sort to cells 3 1 0 2, which gives entries 3 2 4 1.
    // The result is a permutation of 1 to n even where values repeat or start at 0.
    for (std::size_t rank = 0; rank < order.size(); ++rank) out.entries[order[rank]] = static_cast<std::int32_t>(rank + 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: blue_noise OURS REFERENCE\n");
        return 2;
    }
    Ranked ours, reference;
    if (!Read(argv[1], ours) || !Read(argv[2], reference)) return 1;
    if (ours.size != reference.size) {
        Fail("the two differ in size");
        return 1;
    }
    const std::int32_t size = ours.size, cells = size * size;
    struct Share {
        std::int32_t level;
        bool sparse;
    };
    std::vector<Share> shares;
    // Runs parallel to shares: the two are pushed together, and one index serves both.
    std::vector<std::string> names;
    names.reserve(260);
    for (const int parts : {1024, 512}) {
        // A small matrix has no whole dot at these shares: 16 x 16 gets neither, 32 x 32 gets
        // levels 1 and 2.
        if (cells / parts >= 1) {
            names.push_back("1/" + std::to_string(parts));
            shares.push_back({cells / parts, true});
        }
    }
    for (int k = 1; k <= 255; ++k) {
        names.push_back(std::to_string(k) + "/256");
        // Rounds to the nearest dot count, in 64 bits because cells * k passes 32 bits at 4096 x
        // 4096. At 8 x 8, 1/256 gives 0 and 2/256 gives 1.
        shares.push_back({static_cast<std::int32_t>((static_cast<std::int64_t>(cells) * k + 128) / 256), false});
    }
    std::printf("%d x %d: share, dots, then low-frequency power and largest empty circle, ours and reference\n", size, size);
    double worstPower[2] = {0, 0}, worstCircle[2] = {0, 0};
    std::string worstPowerAt[2], worstCircleAt[2];
    bool sparseHeld = true;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        // Rounding can reach an empty or a full matrix on small sizes, where there is no pattern
        // to judge.
        if (shares[i].level <= 0 || shares[i].level >= cells) continue;
        const tessary::matrixgen::PatternMeasure a = tessary::matrixgen::MeasureLevel(ours.entries, size, shares[i].level);
        const tessary::matrixgen::PatternMeasure b = tessary::matrixgen::MeasureLevel(reference.entries, size, shares[i].level);
        // Picks the rows to print; the others still count towards the worst. With both sparse
        // shares present, index 2 is 1/256, and the last three are 253/256 to 255/256.
        const bool shown = shares[i].sparse || i == 2 || i == 3 || i == 4 || i % 32 == 2 || i + 3 >= shares.size();
        if (shown) {
            std::printf("  %8s %6d   %6.3f %6.3f   %5.2f %5.2f\n", names[i].c_str(), a.dots, a.lowPower, b.lowPower,
                        a.emptyCircle, b.emptyCircle);
        }
        if (shares[i].sparse) {
            // One miss in either measure settles the verdict for good. It stays true when the
            // matrix is too small for a sparse share.
            if (a.lowPower > 1.25 * b.lowPower || a.emptyCircle > 1.25 * b.emptyCircle) sparseHeld = false;
            continue;
        }
        const tessary::matrixgen::PatternMeasure* both[2] = {&a, &b};
        for (int m = 0; m < 2; ++m) {
            // Strictly greater, so on a tie the sparsest share keeps its name.
            if (both[m]->lowPower > worstPower[m]) worstPower[m] = both[m]->lowPower, worstPowerAt[m] = names[i];
            if (both[m]->emptyCircle > worstCircle[m]) worstCircle[m] = both[m]->emptyCircle, worstCircleAt[m] = names[i];
        }
    }
    std::printf("  worst from 1/256 to 255/256: power %.3f at %s (reference %.3f at %s), circle %.2f at %s (reference %.2f at %s)\n",
                worstPower[0], worstPowerAt[0].c_str(), worstPower[1], worstPowerAt[1].c_str(), worstCircle[0],
                worstCircleAt[0].c_str(), worstCircle[1], worstCircleAt[1].c_str());
    // Index 0 is ours; the reference's worst is printed for comparison but not held to the
    // targets. A miss shows in the text alone, as the exit status stays 0.
    std::printf("  targets: power at most 0.2 %s, circle at most 1.9 %s, sparser shares within 1.25 x the reference's %s\n",
                worstPower[0] <= 0.2 ? "ok" : "MISSED", worstCircle[0] <= 1.9 ? "ok" : "MISSED", sparseHeld ? "ok" : "MISSED");
    return 0;
}
