#include "matrixgen/matrix_kinds.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <numeric>
#include <map>
#include <optional>

#include "engine/bundled_matrices.h"
#include "engine/row_run.h"
#include "textio/process_setup.h"
#include "engine/threshold_matrix.h"
#include "textio/conversions.h"

namespace tessary::matrixgen {
namespace {

bool PowerOfTwo(std::int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

Bytes SizeText(std::int32_t width, std::int32_t height) { return NumberToText(width) + "x" + NumberToText(height); }

// Entries 1 to n from a ranking: the cells sorted by `before` get 1, 2, ...
template <class Before>
std::vector<std::int32_t> EntriesInOrder(std::int32_t width, std::int32_t height, Before before) {
    std::vector<std::int32_t> cells(static_cast<std::size_t>(width) * height);
    std::iota(cells.begin(), cells.end(), 0);
    std::sort(cells.begin(), cells.end(), before);
    std::vector<std::int32_t> entries(cells.size());
    for (std::size_t rank = 0; rank < cells.size(); ++rank) entries[cells[rank]] = static_cast<std::int32_t>(rank + 1);
    return entries;
}

Matrix Bayer(std::int32_t size) {
    // Each doubling puts the smaller matrix, times 4, into the four quarters
    // with 0, 2, 3 and 1 added: the classic recursive index matrix.
    std::vector<std::int32_t> index{0};
    for (std::int32_t n = 1; n < size; n *= 2) {
        std::vector<std::int32_t> next(static_cast<std::size_t>(4) * n * n);
        for (std::int32_t r = 0; r < 2 * n; ++r) {
            for (std::int32_t c = 0; c < 2 * n; ++c) {
                static constexpr std::int32_t kQuarter[2][2] = {{0, 2}, {3, 1}};
                next[static_cast<std::size_t>(r) * 2 * n + c] =
                    4 * index[static_cast<std::size_t>(r % n) * n + c % n] + kQuarter[r / n][c / n];
            }
        }
        index = std::move(next);
    }
    for (std::int32_t& entry : index) ++entry;
    return {"Bayer " + SizeText(size, size), size, size, std::move(index)};
}

// Twice the distance along one axis on a torus of `period` (doubled), so that
// pixel centres and cell centres are whole numbers.
std::int64_t TorusOffset(std::int64_t doubled, std::int64_t centre, std::int64_t period) {
    std::int64_t d = (doubled - centre) % period;
    if (d < 0) d += period;
    return std::min(d, period - d);
}

Matrix Cluster(std::int32_t size, std::int32_t angle) {
    // A round dot grows from the centre: cells by their distance from the
    // nearest dot centre, the nearest first. At 45 degrees the tile carries a
    // second dot on its corners, so that the dots lie on a lattice turned by 45
    // degrees; each dot is then half the tile.
    const std::int64_t period = 2 * static_cast<std::int64_t>(size);
    auto distance = [&](std::int32_t cell) {
        const std::int64_t x = 2 * (cell % size) + 1, y = 2 * (cell / size) + 1;
        const std::int64_t dx = TorusOffset(x, size, period), dy = TorusOffset(y, size, period);
        std::int64_t squared = dx * dx + dy * dy;
        if (angle == 45) {
            const std::int64_t ex = TorusOffset(x, 0, period), ey = TorusOffset(y, 0, period);
            squared = std::min(squared, ex * ex + ey * ey);
        }
        return squared;
    };
    Matrix matrix{"Clustered dot " + SizeText(size, size) + (angle == 45 ? ", 45 degrees" : ""), size, size, {}};
    matrix.entries = EntriesInOrder(size, size, [&](std::int32_t a, std::int32_t b) {
        const std::int64_t da = distance(a), db = distance(b);
        return da != db ? da < db : a < b;
    });
    return matrix;
}

// 0 to n − 1 in an order that spreads each prefix over the range: bit-reversed
// counting, leaving out what lies beyond n.
std::vector<std::int32_t> SpreadOrder(std::int32_t n) {
    int bits = 0;
    while ((std::int32_t{1} << bits) < n) ++bits;
    std::vector<std::int32_t> rankOf(static_cast<std::size_t>(n));
    std::int32_t rank = 0;
    for (std::int32_t i = 0; i < (std::int32_t{1} << bits); ++i) {
        std::int32_t reversed = 0;
        for (int b = 0; b < bits; ++b) reversed |= ((i >> b) & 1) << (bits - 1 - b);
        if (reversed < n) rankOf[reversed] = rank++;
    }
    return rankOf;
}

Matrix Line(std::int32_t size, std::int32_t angle) {
    // Lines thicken from the middle outwards one line of cells at a time; the
    // cells of each line fill in a spread order, so a half-filled line is no
    // half line. 0 degrees: rows are the lines; 90: columns; 45: diagonals.
    const std::vector<std::int32_t> along = SpreadOrder(size);
    auto lineOf = [&](std::int32_t cell) {
        const std::int32_t r = cell / size, c = cell % size;
        return angle == 0 ? r : angle == 90 ? c : (r + c) % size;
    };
    auto positionIn = [&](std::int32_t cell) { return angle == 90 ? cell / size : cell % size; };
    auto fromMiddle = [&](std::int32_t line) {
        const std::int64_t d = 2 * static_cast<std::int64_t>(line) + 1 - size;
        return d * d;
    };
    Matrix matrix{"Line screen " + SizeText(size, size) + ", " + NumberToText(angle) + " degrees", size, size, {}};
    matrix.entries = EntriesInOrder(size, size, [&](std::int32_t a, std::int32_t b) {
        const std::int32_t la = lineOf(a), lb = lineOf(b);
        if (la != lb) return fromMiddle(la) != fromMiddle(lb) ? fromMiddle(la) < fromMiddle(lb) : la < lb;
        return along[positionIn(a)] < along[positionIn(b)];
    });
    return matrix;
}

// --- Blue noise by void and cluster.

// The filter is a Gaussian of deviation 1.5 over the whole torus: along each
// axis exp(−d² / 4.5) at whole d, folded onto the tile, and the product of the
// two axes' weights. Its values are products of one double, q = exp(−1 / 4.5)
// rounded once and for all (no processor's exp enters the result), times 2^500
// an axis so that a product stays above the smallest double out to a distance of
// 80, where a tail rounded to whole numbers would have ended at 6. Every energy
// is a sum of such products in a fixed order: IEEE doubles give the same bytes on
// every processor, fused multiply-adds being off for this library.
constexpr double kGaussianStep = 0x1.99fa40bc6c5f7p-1;  // exp(−1 / 4.5)
constexpr double kAxisScale = 0x1p500;

// The weight at each offset 0 to size − 1 along one axis of the torus: the sum
// over every distance that comes to that offset, nearest first, of the weight
// at that distance, until it is 0 as a double.
std::vector<double> FoldedGaussian(std::int32_t size) {
    std::vector<double> line;  // kAxisScale × q^(d²) for d = 0, 1, ...
    const double stepSquared = kGaussianStep * kGaussianStep;
    for (double value = kAxisScale, step = kGaussianStep; value > 0; step *= stepSquared) {
        line.push_back(value);
        value *= step;  // q^(d²) × q^(2d + 1) = q^((d + 1)²)
    }
    std::vector<double> folded(static_cast<std::size_t>(size), 0.0);
    const auto reach = static_cast<std::int32_t>(line.size()) - 1;
    for (std::int32_t distance = 0; distance <= reach; ++distance) {
        const double weight = line[static_cast<std::size_t>(distance)];
        folded[static_cast<std::size_t>(distance % size)] += weight;
        if (distance != 0) folded[static_cast<std::size_t>((size - distance % size) % size)] += weight;
    }
    return folded;
}

// splitmix64: a fixed sequence for each seed on every processor.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    // 0 to n − 1.
    std::int32_t Below(std::int32_t n) { return static_cast<std::int32_t>(Next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

// The pattern of set cells, the filtered energy at every cell (a set cell's
// without its own part, the same for every one, which would take the place of
// the rest's last bits), and two tournament trees: the set cell of the highest
// energy (the tightest cluster) and the empty cell of the lowest (the largest
// void). Equal energies go by a rank drawn from the seed for each cell, so that
// no raster order shows where the filter cannot tell cells apart.
class VoidAndCluster {
public:
    VoidAndCluster(std::int32_t size, const std::vector<std::int32_t>& tieRank)
        : size_(size), cells_(size * size), leaves_(std::bit_ceil(static_cast<std::uint32_t>(cells_))),
          weight_(FoldedGaussian(size)), tieRank_(tieRank), set_(cells_, 0), energy_(cells_, 0.0),
          cluster_(leaves_), void_(leaves_) {
        // The offsets whose weight is not 0, nearest first on the torus.
        const auto keep = [&](std::int32_t offset) {
            if (weight_[static_cast<std::size_t>(offset)] > 0) offsets_.push_back(offset);
        };
        for (std::int32_t distance = 0; distance <= size / 2; ++distance) {
            keep(distance);
            if (distance != 0 && size - distance != distance) keep(size - distance);
        }
        for (std::uint32_t node = leaves_ - 1; node >= 1; --node) Refresh(node);
    }

    std::int32_t TightestCluster() const { return static_cast<std::int32_t>(cluster_[1]); }
    std::int32_t LargestVoid() const { return static_cast<std::int32_t>(void_[1]); }
    bool IsSet(std::int32_t cell) const { return set_[cell] != 0; }

    // Sets or clears a cell, the filter's whole reach.
    void Flip(std::int32_t cell) { Change(cell, kWhole, set_[cell] ? -1.0 : 1.0); }

    // Sets an empty cell, when only largest voids are sought from here on and no
    // cell is cleared: an addition that leaves a double as it was (less than half
    // its last place) can be left out, and no empty cell's energy is below the
    // largest void's, so the filter's reach shrinks as that energy grows, with
    // the empty cells' energies the same to the last bit.
    void Add(std::int32_t cell) {
        const std::uint32_t gap = void_[1];
        const double floor = gap == kNone ? 0.0 : energy_[gap];
        const double halfPlace = (std::nextafter(floor, INFINITY) - floor) / 2;
        std::int32_t reach = kWhole;
        for (std::int32_t r = 0; r < size_ / 2; ++r) {
            if (weight_[0] * weight_[static_cast<std::size_t>(r + 1)] < halfPlace) {
                reach = r;
                break;
            }
        }
        Change(cell, reach, 1.0);
    }

    // Clears a set cell, when only tightest clusters are sought from here on.
    // Taking a number off leaves an error as large as the last place of the
    // largest it ever held, so once the clusters' energies have fallen a
    // millionfold since they were last summed, every set cell's energy is
    // summed afresh from the set cells around it.
    void Remove(std::int32_t cell) {
        Change(cell, kWhole, -1.0);
        const std::uint32_t cluster = cluster_[1];
        if (cluster == kNone) return;
        if (energy_[cluster] < summedAt_ * kFreshAfter) {
            SumAfresh();
            summedAt_ = energy_[cluster_[1]];
        }
    }

    // Where Remove measures the fall from: the tightest cluster's energy now.
    void StartRemoving() {
        if (cluster_[1] != kNone) summedAt_ = energy_[cluster_[1]];
    }

private:
    static constexpr std::uint32_t kNone = 0xffffffff;
    static constexpr std::int32_t kWhole = INT32_MAX;
    static constexpr double kFreshAfter = 0x1p-20;

    // Adds sign × the filter to every cell within `reach` (a torus distance
    // along each axis; kWhole for every offset) of `cell`, but the cell itself.
    void Change(std::int32_t cell, std::int32_t reach, double sign) {
        set_[cell] ^= 1;
        const std::int32_t r0 = cell / size_, c0 = cell % size_;
        const bool whole = reach >= size_ / 2;
        for (const std::int32_t dy : offsets_) {
            if (!whole && std::min(dy, size_ - dy) > reach) continue;
            const double rowWeight = sign * weight_[static_cast<std::size_t>(dy)];
            const std::int32_t row = (r0 + dy) % size_;
            double* energies = &energy_[static_cast<std::size_t>(row) * size_];
            for (const std::int32_t dx : offsets_) {
                if (!whole && std::min(dx, size_ - dx) > reach) continue;
                if (dy == 0 && dx == 0) continue;
                energies[(c0 + dx) % size_] += rowWeight * weight_[static_cast<std::size_t>(dx)];
            }
            // The row's changed cells, one run of it or two.
            const std::int32_t span = whole ? size_ : 2 * reach + 1;
            const std::int32_t first = whole ? 0 : ((c0 - reach) % size_ + size_) % size_;
            const std::int32_t base = row * size_;
            if (first + span <= size_) {
                RefreshLeaves(base + first, base + first + span - 1);
            } else {
                RefreshLeaves(base + first, base + size_ - 1);
                RefreshLeaves(base, base + first + span - size_ - 1);
            }
        }
        RefreshLeaves(cell, cell);
    }

    // Each set cell's energy as the sum over the set cells around it, in the
    // order Change adds them.
    void SumAfresh() {
        for (std::int32_t cell = 0; cell < cells_; ++cell) {
            if (!set_[cell]) continue;
            const std::int32_t r0 = cell / size_, c0 = cell % size_;
            double sum = 0;
            for (const std::int32_t dy : offsets_) {
                const std::int32_t row = (r0 + size_ - dy) % size_;
                const double rowWeight = weight_[static_cast<std::size_t>(dy)];
                for (const std::int32_t dx : offsets_) {
                    if ((dy == 0 && dx == 0) || !set_[row * size_ + (c0 + size_ - dx) % size_]) continue;
                    sum += rowWeight * weight_[static_cast<std::size_t>(dx)];
                }
            }
            energy_[cell] = sum;
        }
        for (std::uint32_t node = leaves_ - 1; node >= 1; --node) Refresh(node);
    }

    bool TieFirst(std::uint32_t a, std::uint32_t b) const { return tieRank_[a] < tieRank_[b]; }
    bool MoreClustered(std::uint32_t a, std::uint32_t b) const {
        if (b == kNone || !set_[b]) return a != kNone && set_[a];
        if (a == kNone || !set_[a]) return false;
        return energy_[a] != energy_[b] ? energy_[a] > energy_[b] : TieFirst(a, b);
    }
    bool MoreVoid(std::uint32_t a, std::uint32_t b) const {
        if (b == kNone || set_[b]) return a != kNone && !set_[a];
        if (a == kNone || set_[a]) return false;
        return energy_[a] != energy_[b] ? energy_[a] < energy_[b] : TieFirst(a, b);
    }
    // The winner below a node: a leaf is the cell itself (none past the last cell).
    std::uint32_t Winner(const std::vector<std::uint32_t>& tree, std::uint32_t node) const {
        if (node < leaves_) return tree[node];
        const std::uint32_t cell = node - leaves_;
        return cell < static_cast<std::uint32_t>(cells_) ? cell : kNone;
    }
    void Refresh(std::uint32_t node) {
        const std::uint32_t a = Winner(cluster_, 2 * node), b = Winner(cluster_, 2 * node + 1);
        cluster_[node] = MoreClustered(b, a) ? b : a;
        const std::uint32_t c = Winner(void_, 2 * node), d = Winner(void_, 2 * node + 1);
        void_[node] = MoreVoid(d, c) ? d : c;
    }
    // Every node above the leaves of cells `low` to `high`, a level at a time.
    void RefreshLeaves(std::int32_t low, std::int32_t high) {
        std::uint32_t a = (static_cast<std::uint32_t>(low) + leaves_) / 2, b = (static_cast<std::uint32_t>(high) + leaves_) / 2;
        for (; a >= 1; a /= 2, b /= 2) {
            for (std::uint32_t node = a; node <= b; ++node) Refresh(node);
        }
    }

    std::int32_t size_;
    std::int32_t cells_;
    std::uint32_t leaves_;
    std::vector<double> weight_;
    std::vector<std::int32_t> offsets_;
    const std::vector<std::int32_t>& tieRank_;
    std::vector<std::uint8_t> set_;
    std::vector<double> energy_;
    std::vector<std::uint32_t> cluster_, void_;
    double summedAt_ = 0;
};

// Each cell's place among equals: the cells shuffled by the seed.
std::vector<std::int32_t> TieRanks(std::int32_t cells, Random& random) {
    std::vector<std::int32_t> order(static_cast<std::size_t>(cells));
    std::iota(order.begin(), order.end(), 0);
    for (std::int32_t i = cells - 1; i > 0; --i) std::swap(order[i], order[random.Below(i + 1)]);
    std::vector<std::int32_t> rank(static_cast<std::size_t>(cells));
    for (std::int32_t i = 0; i < cells; ++i) rank[order[i]] = i;
    return rank;
}

// The first pattern: a tenth of the cells, at random, then moved from the
// tightest cluster to the largest void until that changes nothing.
std::vector<std::uint8_t> FirstPattern(std::int32_t size, Random& random, const std::vector<std::int32_t>& tieRank) {
    const std::int32_t cells = size * size;
    std::vector<std::int32_t> order(cells);
    std::iota(order.begin(), order.end(), 0);
    VoidAndCluster pattern(size, tieRank);
    for (std::int32_t i = 0; i < std::max(1, cells / 10); ++i) {
        const std::int32_t j = i + random.Below(cells - i);
        std::swap(order[i], order[j]);
        pattern.Flip(order[i]);
    }
    for (std::int32_t step = 0; step < cells; ++step) {
        const std::int32_t cluster = pattern.TightestCluster();
        pattern.Flip(cluster);
        const std::int32_t gap = pattern.LargestVoid();
        pattern.Flip(gap);
        if (gap == cluster) break;
    }
    std::vector<std::uint8_t> first(cells, 0);
    for (std::int32_t cell = 0; cell < cells; ++cell) first[cell] = pattern.IsSet(cell);
    return first;
}

Matrix Blue(std::int32_t size, std::uint64_t seed) {
    const std::int32_t cells = size * size;
    Random random(seed);
    const std::vector<std::int32_t> tieRank = TieRanks(cells, random);
    const std::vector<std::uint8_t> first = FirstPattern(size, random, tieRank);
    const auto ones = static_cast<std::int32_t>(std::count(first.begin(), first.end(), 1));
    const std::int32_t half = cells / 2;
    std::vector<std::int32_t> entries(cells);
    // Below the first pattern: it emptied from its tightest cluster, which keeps
    // what is left as even as it was.
    {
        VoidAndCluster emptied(size, tieRank);
        for (std::int32_t cell = 0; cell < cells; ++cell) {
            if (first[cell]) emptied.Flip(cell);
        }
        emptied.StartRemoving();
        for (std::int32_t rank = ones; rank >= 1; --rank) {
            const std::int32_t cluster = emptied.TightestCluster();
            entries[cluster] = rank;
            emptied.Remove(cluster);
        }
    }
    // Up to half: the first pattern filled into its largest void.
    VoidAndCluster filled(size, tieRank);
    for (std::int32_t cell = 0; cell < cells; ++cell) {
        if (first[cell]) filled.Add(cell);
    }
    for (std::int32_t rank = ones + 1; rank <= half; ++rank) {
        const std::int32_t gap = filled.LargestVoid();
        entries[gap] = rank;
        filled.Add(gap);
    }
    // Beyond half the empty cells are the fewer: the half-full pattern's empty
    // cells, emptied from their tightest cluster, so that the darkest greys'
    // white dots are as even as the lightest greys' black ones.
    VoidAndCluster holes(size, tieRank);
    for (std::int32_t cell = 0; cell < cells; ++cell) {
        if (!filled.IsSet(cell)) holes.Flip(cell);
    }
    holes.StartRemoving();
    for (std::int32_t rank = half + 1; rank <= cells; ++rank) {
        const std::int32_t cluster = holes.TightestCluster();
        entries[cluster] = rank;
        holes.Remove(cluster);
    }
    return {"Blue noise " + SizeText(size, size) + ", seed " + std::to_string(seed), size, size, std::move(entries)};
}

// --- Halftone screens.

std::int64_t FloorDivide(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A number with two decimals, rounded, as the title shows it.
Bytes TwoDecimals(double value) {
    const long long hundredths = std::llround(value * 100);
    const Bytes whole = std::to_string(hundredths / 100);
    const int rest = static_cast<int>(hundredths % 100);
    if (rest == 0) return whole;
    Bytes text = whole + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
    if (text.back() == '0') text.pop_back();
    return text;
}

const char* SpotName(Spot spot) {
    switch (spot) {
        case Spot::Round: return "round";
        case Spot::Ellipse: return "ellipse";
        case Spot::Square: return "square";
        case Spot::Diamond: return "diamond";
        case Spot::Line: return "line";
    }
    return "";
}

// How early a pixel darkens in its cell, from its place (x, y) in the cell, each
// from −m to m (the cell's edges); the higher the earlier. Whole numbers, so
// that every system orders the pixels alike.
std::int64_t SpotValue(Spot spot, std::int64_t x, std::int64_t y, std::int64_t m) {
    x = x < 0 ? -x : x;
    y = y < 0 ? -y : y;
    switch (spot) {
        case Spot::Round:
            // The Euclidean dot: a round dot to half the cell, then the corners
            // round as the dots join, a checkerboard at the middle.
            if (x + y <= m) return m * m - (x * x + y * y);
            return (x - m) * (x - m) + (y - m) * (y - m) - m * m;
        case Spot::Ellipse: return -(16 * x * x + 25 * y * y);
        case Spot::Square: return -std::max(x, y);
        case Spot::Diamond: return -(x + y);
        case Spot::Line: return -y;
    }
    return 0;
}

Matrix Screen(const ScreenRequest& request) {
    const ScreenTile tile = *FitScreen(request);
    const std::int32_t n = tile.size;
    const std::int64_t a = tile.a, b = tile.b, k = tile.k, m = a * a + b * b;
    struct Pixel {
        std::int32_t cell, dot, rankInDot;
        std::int64_t value;
    };
    std::vector<Pixel> pixels(static_cast<std::size_t>(n) * n);
    std::map<std::pair<std::int64_t, std::int64_t>, std::int32_t> dotOf;
    const std::int64_t wrap = k * n;
    for (std::int32_t y = 0; y < n; ++y) {
        for (std::int32_t x = 0; x < n; ++x) {
            // The pixel's centre in the screen's lattice, times 2m: its nearest
            // dot (i, j) and its place from that dot.
            const std::int64_t px = 2 * x + 1, py = 2 * y + 1, twice = 2 * m;
            const std::int64_t s = k * (a * px + b * py), t = k * (a * py - b * px);
            const std::int64_t i = FloorDivide(2 * s + twice, 2 * twice), j = FloorDivide(2 * t + twice, 2 * twice);
            // The dot's centre, times k, wrapped onto the tile: the same dot
            // wherever the tile repeats.
            const std::int64_t cx = ((i * a - j * b) % wrap + wrap) % wrap, cy = ((i * b + j * a) % wrap + wrap) % wrap;
            const auto [found, added] = dotOf.try_emplace({cx, cy}, static_cast<std::int32_t>(dotOf.size()));
            Pixel& pixel = pixels[static_cast<std::size_t>(y) * n + x];
            pixel.cell = y * n + x;
            pixel.dot = found->second;
            pixel.value = SpotValue(request.spot, s - i * twice, t - j * twice, m);
        }
    }
    // Each dot's pixels from the first to darken, then every dot a pixel at a
    // time, so that at every grey the dots are the same size to a pixel.
    std::vector<std::int32_t> order(pixels.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::int32_t p, std::int32_t q) {
        const Pixel &a1 = pixels[p], &b1 = pixels[q];
        if (a1.dot != b1.dot) return a1.dot < b1.dot;
        return a1.value != b1.value ? a1.value > b1.value : a1.cell < b1.cell;
    });
    for (std::size_t r = 0; r < order.size(); ++r) {
        const bool first = r == 0 || pixels[order[r]].dot != pixels[order[r - 1]].dot;
        pixels[order[r]].rankInDot = first ? 0 : pixels[order[r - 1]].rankInDot + 1;
    }
    std::sort(order.begin(), order.end(), [&](std::int32_t p, std::int32_t q) {
        const Pixel &a1 = pixels[p], &b1 = pixels[q];
        if (a1.rankInDot != b1.rankInDot) return a1.rankInDot < b1.rankInDot;
        if (a1.value != b1.value) return a1.value > b1.value;
        return a1.dot < b1.dot;
    });
    // The first to darken holds the highest threshold for a black dot, the
    // lowest for a white one.
    const auto cells = static_cast<std::int32_t>(order.size());
    std::vector<std::int32_t> entries(order.size());
    for (std::int32_t r = 0; r < cells; ++r) entries[pixels[order[r]].cell] = request.blackDot ? cells - r : r + 1;
    Bytes title = "Screen ";
    if (request.dpi > 0) {
        title += TwoDecimals(request.dpi / tile.period) + " lpi at " + TwoDecimals(request.dpi) + " dpi";
    } else {
        title += TwoDecimals(tile.period) + " pixels";
    }
    title += ", " + TwoDecimals(tile.angle) + " degrees, " + SpotName(request.spot) + (request.blackDot ? " black" : " white") + " dot";
    return {title, n, n, std::move(entries), tile};
}

}  // namespace

std::optional<ScreenTile> FitScreen(const ScreenRequest& request) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr std::int32_t kLargestTile = 256;
    const double period = request.period;
    if (!(period >= 2) || !(period <= kLargestTile) || !std::isfinite(request.angle)) return std::nullopt;
    // The screen repeats every 90 degrees.
    double angle = std::fmod(request.angle, 90.0);
    if (angle < 0) angle += 90;
    const double low = (angle - 0.5) * kPi / 180, high = (angle + 0.5) * kPi / 180;
    std::optional<ScreenTile> best;
    double bestError = 0;
    // Lattice vectors of up to 4096 pixels over k: farther ones need tiles larger
    // than any allowed for every period but the finest, and would take long.
    for (std::int64_t k = 1; k <= kLargestTile && period * static_cast<double>(k) <= 4096; ++k) {
        const double shortest = 0.99 * period * k, longest = 1.01 * period * k;
        // (a, b) within that ring and that wedge: its bounding box.
        const double cosines[2] = {std::cos(low), std::cos(high)}, sines[2] = {std::sin(low), std::sin(high)};
        const double aLow = std::min({shortest * cosines[0], shortest * cosines[1], longest * cosines[0], longest * cosines[1]});
        const double aHigh = std::max({shortest * cosines[0], shortest * cosines[1], longest * cosines[0], longest * cosines[1], angle <= 0.5 ? longest : 0.0});
        const double bLow = std::min({shortest * sines[0], shortest * sines[1], longest * sines[0], longest * sines[1]});
        const double bHigh = std::max({shortest * sines[0], shortest * sines[1], longest * sines[0], longest * sines[1], angle >= 89.5 ? longest : 0.0});
        for (auto a = static_cast<std::int64_t>(std::floor(aLow)); a <= static_cast<std::int64_t>(std::ceil(aHigh)); ++a) {
            for (auto b = static_cast<std::int64_t>(std::floor(bLow)); b <= static_cast<std::int64_t>(std::ceil(bHigh)); ++b) {
                const std::int64_t m = a * a + b * b;
                if (m == 0) continue;
                const double got = std::sqrt(static_cast<double>(m)) / static_cast<double>(k);
                const double periodError = std::abs(got - period) / period;
                if (periodError > 0.01) continue;
                double turned = std::atan2(static_cast<double>(b), static_cast<double>(a)) * 180 / kPi;
                double angleError = std::fmod(turned - angle + 405.0, 90.0) - 45.0;
                if (std::abs(angleError) > 0.5) continue;
                const std::int64_t g = std::gcd(a < 0 ? -a : a, b < 0 ? -b : b);
                const std::int64_t size = m / std::gcd(m, k * g);
                if (size > kLargestTile) continue;
                const double error = periodError / 0.01 + std::abs(angleError) / 0.5;
                if (best && (size > best->size || (size == best->size && error >= bestError))) continue;
                turned = std::fmod(turned + 360.0, 90.0);
                best = ScreenTile{static_cast<std::int32_t>(size), a, b, k, got, turned,
                                  static_cast<std::int32_t>(size * size * k * k / m)};
                bestError = error;
            }
        }
    }
    return best;
}

std::string RequestProblem(const Request& request) {
    const std::int32_t n = request.size;
    switch (request.kind) {
        case Kind::Bayer:
            if (!PowerOfTwo(n) || n < 2 || n > 256) return "bayer N: N is a power of two from 2 to 256";
            break;
        case Kind::Cluster:
            if (n < 2 || n > 64) return "cluster N: N is from 2 to 64";
            if (request.angle != 0 && request.angle != 45) return "cluster: the angle is 0 or 45";
            break;
        case Kind::Line:
            if (n < 2 || n > 256) return "line N: N is from 2 to 256";
            if (request.angle != 0 && request.angle != 45 && request.angle != 90) return "line: the angle is 0, 45 or 90";
            break;
        case Kind::Blue:
            if (n < 4 || n > 256) return "blue N: N is from 4 to 256";
            break;
        case Kind::Screen:
            if (!(request.screen.period >= 2) || !(request.screen.period <= 256)) {
                return "screen: a dot every 2 to 256 pixels (dpi / lpi)";
            }
            if (!std::isfinite(request.screen.angle)) return "screen: the angle is a number of degrees";
            if (!FitScreen(request.screen)) {
                return "screen: no tile of up to 256 x 256 pixels holds a screen within 1 % of that period and 0.5 "
                       "degrees of that angle";
            }
            break;
        case Kind::Threshold:
            if (request.level > 254) {
                return "threshold --level: " + request.levelText +
                       " leaves every pixel black; give a grey from 0 to 254 or a share below 100%";
            }
            break;
    }
    return {};
}

namespace {

constexpr std::pair<const char*, Kind> kKindNames[] = {{"bayer", Kind::Bayer},         {"cluster", Kind::Cluster},
                                                       {"line", Kind::Line},           {"blue", Kind::Blue},
                                                       {"threshold", Kind::Threshold}, {"screen", Kind::Screen}};
// Far above any screen's lines, dots or degrees.
constexpr double kLargestDecimal = 1e9;
constexpr const char* kOptionNames[] = {"angle", "seed", "level", "lpi", "dpi", "cell", "shape", "dot"};

template <class Number>
Number WholeNumber(const std::string& text, const std::string& what) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw EMatrixRequest(what + " needs a whole number, not '" + text + "'");
    }
    return value;
}

// A number such as 22.5 or 13.33, for the screen's options. One written
// otherwise (1e3) is refused as such; one too large for any screen, as out of range.
double Decimal(const std::string& text, const std::string& what) {
    const char* const first = text.data();
    const char* const last = first + text.size();
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (!text.empty() && end == last && error == std::errc() && std::isfinite(value)) return value;
    double other = 0;
    const auto [otherEnd, otherError] = std::from_chars(first, last, other);
    const bool number = !text.empty() && otherEnd == last &&
                        (otherError == std::errc::result_out_of_range || (otherError == std::errc() && std::isfinite(other)));
    if (number && (otherError == std::errc::result_out_of_range || std::abs(other) >= kLargestDecimal)) {
        throw EMatrixRequest(what + " is out of range: '" + text + "'");
    }
    if (number) throw EMatrixRequest(what + " needs a number written with digits and a point (22.5), not '" + text + "'");
    throw EMatrixRequest(what + " needs a number, not '" + text + "'");
}

}  // namespace

bool IsRequestOption(std::string_view name) {
    for (const char* known : kOptionNames) {
        if (name == known) return true;
    }
    return false;
}

Request MakeRequest(const std::string& kind, const std::vector<std::string>& operands,
                    const std::vector<std::pair<std::string, std::string>>& options, std::string_view prefix) {
    Request request;
    bool known = false;
    for (const auto& [word, value] : kKindNames) {
        if (kind == word) request.kind = value, known = true;
    }
    if (!known) throw EMatrixRequest("unknown KIND '" + kind + "'");
    const auto named = [&](const char* option) { return std::string(prefix) + option; };
    // The last of an option given twice counts.
    std::optional<std::string> angle, seed, level, lpi, dpi, cell, shape, dot;
    for (const auto& [name, value] : options) {
        std::optional<std::string>* slot = name == "angle" ? &angle : name == "seed" ? &seed : name == "level" ? &level
                                         : name == "lpi"   ? &lpi   : name == "dpi"  ? &dpi  : name == "cell"  ? &cell
                                         : name == "shape" ? &shape : name == "dot"  ? &dot  : nullptr;
        if (slot == nullptr) throw EMatrixRequest("unknown option '" + std::string(prefix) + name + "'");
        *slot = value;
    }
    const Kind k = request.kind;
    const std::size_t wanted = k == Kind::Threshold || k == Kind::Screen ? 0 : 1;
    if (operands.size() != wanted) throw EMatrixRequest(kind + (wanted == 0 ? " takes no N" : " needs one N"));
    if (wanted == 1) request.size = WholeNumber<std::int32_t>(operands[0], "N");
    if (angle && k != Kind::Cluster && k != Kind::Line && k != Kind::Screen) {
        throw EMatrixRequest(named("angle") + " is for cluster, line and screen");
    }
    if (seed && k != Kind::Blue) throw EMatrixRequest(named("seed") + " is for blue");
    if (seed) request.seed = WholeNumber<std::uint64_t>(*seed, named("seed"));
    if (level && k != Kind::Threshold) throw EMatrixRequest(named("level") + " is for threshold");
    if (level) {
        const std::optional<RowRunSettings::Threshold> grey = ThresholdAt(*level);
        if (!grey) {
            throw EMatrixRequest(named("level") + " needs a grey from 0 to 254 or a share below 100% (37.5%, say), not '" +
                                 *level + "'");
        }
        request.level = grey->narrow;
        request.wideLevel = grey->wide;
        request.levelText = *level;
    }
    if (k == Kind::Screen) {
        ScreenRequest& screen = request.screen;
        if (cell && (lpi || dpi)) {
            throw EMatrixRequest("screen takes " + named("cell") + " or " + named("lpi") + " and " + named("dpi") + ", not both");
        }
        if (!cell && (!lpi || !dpi)) {
            throw EMatrixRequest("screen needs " + named("lpi") + " and " + named("dpi") + ", or " + named("cell"));
        }
        if (cell) {
            screen.period = Decimal(*cell, named("cell"));
        } else {
            const double lines = Decimal(*lpi, named("lpi")), dots = Decimal(*dpi, named("dpi"));
            if (!(lines > 0) || !(dots > 0)) throw EMatrixRequest("screen: " + named("lpi") + " and " + named("dpi") + " are above 0");
            screen.period = dots / lines;
            screen.dpi = dots;
        }
        if (angle) screen.angle = Decimal(*angle, named("angle"));
        if (shape) {
            static const std::pair<const char*, Spot> kShapes[] = {{"round", Spot::Round},     {"ellipse", Spot::Ellipse},
                                                                   {"square", Spot::Square},   {"diamond", Spot::Diamond},
                                                                   {"line", Spot::Line}};
            const auto* found = std::find_if(std::begin(kShapes), std::end(kShapes), [&](const auto& s) { return *shape == s.first; });
            if (found == std::end(kShapes)) {
                throw EMatrixRequest(named("shape") + " is round, ellipse, square, diamond or line, not '" + *shape + "'");
            }
            screen.spot = found->second;
        }
        if (dot) {
            if (*dot != "black" && *dot != "white") throw EMatrixRequest(named("dot") + " is black or white, not '" + *dot + "'");
            screen.blackDot = *dot == "black";
        }
    } else {
        if (lpi || dpi || cell || shape || dot) {
            throw EMatrixRequest(named("lpi") + ", " + named("dpi") + ", " + named("cell") + ", " + named("shape") + " and " +
                                 named("dot") + " are for screen");
        }
        if (angle) request.angle = WholeNumber<std::int32_t>(*angle, named("angle"));
    }
    if (const std::string problem = RequestProblem(request); !problem.empty()) throw EMatrixRequest(problem);
    return request;
}

std::optional<Request> MatrixByItsMaking(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string kind(text.substr(0, colon));
    bool known = false;
    for (const auto& [word, value] : kKindNames) known = known || kind == word;
    if (!known) return std::nullopt;
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> options;
    std::string_view items = text.substr(colon + 1);
    while (!items.empty()) {
        const std::size_t comma = items.find(',');
        const std::string_view item = items.substr(0, comma);
        if (const std::size_t equals = item.find('='); equals != std::string_view::npos) {
            options.emplace_back(std::string(item.substr(0, equals)), std::string(item.substr(equals + 1)));
        } else if (!item.empty()) {
            operands.emplace_back(item);
        }
        items = comma == std::string_view::npos ? std::string_view() : items.substr(comma + 1);
    }
    return MakeRequest(kind, operands, options, "");
}

RunMatrix MatrixToRun(const Bytes& given) {
    RunMatrix matrix{ResolveMatrix(given), std::nullopt};
    if (matrix.path != given || KindOfPath(given) != PathKind::Missing) return matrix;
    try {
        if (const std::optional<Request> request = MatrixByItsMaking(given)) matrix.text = MatrixFileText(Generate(*request));
    } catch (const EMatrixRequest& error) {
        throw EMatrixRequest(given + ": " + error.Message());
    }
    return matrix;
}

Matrix Generate(const Request& request) {
    assert(RequestProblem(request).empty());
    switch (request.kind) {
        case Kind::Bayer: return Bayer(request.size);
        case Kind::Cluster: return Cluster(request.size, request.angle);
        case Kind::Line: return Line(request.size, request.angle);
        case Kind::Blue: return Blue(request.size, request.seed);
        case Kind::Screen: return Screen(request.screen);
        case Kind::Threshold: break;
    }
    if (request.level < 0) return {"Threshold 1x1", 1, 1, {1}};
    Bytes title = "Threshold at grey " + NumberToText(request.level);
    if (request.levelText != NumberToText(request.level)) title += " (" + request.levelText + ")";
    // The fewest cells n, then the smallest entry t, with t / (n + 1) × 255, as
    // the run scales it, at the level, and for 16-bit greys at the wide level
    // too where one is given and some n below 1024 reaches it (n = 254, t = the
    // level comes near both).
    const auto find = [&](bool wideToo) -> std::optional<Matrix> {
        for (std::int32_t cells = 1; cells <= (wideToo ? 1023 : 255); ++cells) {
            for (std::int32_t entry = 1; entry <= cells; ++entry) {
                const std::int32_t threshold = ScaleEntry(entry, cells + 1);
                if (threshold > request.level) break;
                if (threshold < request.level) continue;
                if (wideToo && ScaleEntryHeld(entry, cells + 1, 65535) != request.wideLevel) continue;
                return Matrix{title, cells, 1, std::vector<std::int32_t>(static_cast<std::size_t>(cells), entry)};
            }
        }
        return std::nullopt;
    };
    if (request.wideLevel >= 0) {
        if (std::optional<Matrix> both = find(true)) return *both;
    }
    return *find(false);
}

Bytes MatrixFileText(const Matrix& matrix) {
    Bytes text = matrix.title + "\r\n" + NumberToText(matrix.width) + " " + NumberToText(matrix.height) + "\r\n";
    for (std::int32_t r = 0; r < matrix.height; ++r) {
        for (std::int32_t c = 0; c < matrix.width; ++c) {
            if (c > 0) text += ' ';
            text += NumberToText(matrix.entries[static_cast<std::size_t>(r) * matrix.width + c]);
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace tessary::matrixgen
