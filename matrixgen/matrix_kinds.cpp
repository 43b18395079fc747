#include "matrixgen/matrix_kinds.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <numeric>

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

// A Gaussian of deviation 1.5 at the distances 0 to 6, times 4096 and rounded:
// exp(−d² / 4.5) × 4096. Fixed here, so that no processor's exp enters the result.
constexpr std::array<std::int32_t, 7> kGauss = {4096, 3280, 1684, 554, 117, 16, 1};
constexpr std::int32_t kReach = static_cast<std::int32_t>(kGauss.size()) - 1;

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

private:
    std::uint64_t state_;
};

// The pattern of set cells, the filtered energy at every cell, and two
// tournament trees: the set cell of the highest energy (the tightest cluster)
// and the empty cell of the lowest (the largest void), ties to the lower cell.
// About 17 bytes a cell.
class VoidAndCluster {
public:
    // Starts from the cells set in `pattern`.
    VoidAndCluster(std::int32_t size, const std::vector<std::uint8_t>& pattern)
        : size_(size), cells_(size * size), leaves_(std::bit_ceil(static_cast<std::uint32_t>(cells_))),
          set_(cells_, 0), energy_(cells_, 0), cluster_(leaves_), void_(leaves_) {
        // The filter on the torus: each offset of the Gaussian folded onto the
        // tile; only the offsets it reaches are visited.
        std::vector<std::int32_t> folded(size, 0);
        for (std::int32_t d = -kReach; d <= kReach; ++d) folded[((d % size) + size) % size] += kGauss[d < 0 ? -d : d];
        for (std::int32_t d = 0; d < size; ++d) {
            if (folded[d] != 0) weight_.push_back({d, folded[d]});
        }
        for (std::uint32_t node = leaves_ - 1; node >= 1; --node) Refresh(node);
        for (std::int32_t cell = 0; cell < cells_; ++cell) {
            if (pattern[cell]) Flip(cell);
        }
    }

    std::int32_t TightestCluster() const { return static_cast<std::int32_t>(cluster_[1]); }
    std::int32_t LargestVoid() const { return static_cast<std::int32_t>(void_[1]); }
    bool IsSet(std::int32_t cell) const { return set_[cell] != 0; }

    void Flip(std::int32_t cell) {
        set_[cell] ^= 1;
        const std::int32_t sign = set_[cell] ? 1 : -1;
        const std::int32_t r0 = cell / size_, c0 = cell % size_;
        for (const Offset& row : weight_) {
            const std::int32_t r = (r0 + row.offset) % size_;
            for (const Offset& column : weight_) {
                const std::int32_t other = r * size_ + (c0 + column.offset) % size_;
                energy_[other] += sign * row.weight * column.weight;
                Update(other);
            }
        }
        Update(cell);
    }

private:
    static constexpr std::uint32_t kNone = 0xffffffff;
    struct Offset {
        std::int32_t offset, weight;
    };

    bool MoreClustered(std::uint32_t a, std::uint32_t b) const {
        if (b == kNone || !set_[b]) return a != kNone && set_[a];
        if (a == kNone || !set_[a]) return false;
        return energy_[a] != energy_[b] ? energy_[a] > energy_[b] : a < b;
    }
    bool MoreVoid(std::uint32_t a, std::uint32_t b) const {
        if (b == kNone || set_[b]) return a != kNone && !set_[a];
        if (a == kNone || set_[a]) return false;
        return energy_[a] != energy_[b] ? energy_[a] < energy_[b] : a < b;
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
    void Update(std::int32_t cell) {
        for (std::uint32_t node = (static_cast<std::uint32_t>(cell) + leaves_) / 2; node >= 1; node /= 2) Refresh(node);
    }

    std::int32_t size_;
    std::int32_t cells_;
    std::uint32_t leaves_;
    std::vector<Offset> weight_;
    std::vector<std::uint8_t> set_;
    // At most the sum of all weights, (4096 + 2 × 5652)² < 2^31.
    std::vector<std::int32_t> energy_;
    std::vector<std::uint32_t> cluster_, void_;
};

// The first pattern: a tenth of the cells, at random, then moved from the
// tightest cluster to the largest void until that changes nothing.
std::vector<std::uint8_t> FirstPattern(std::int32_t size, std::uint64_t seed) {
    const std::int32_t cells = size * size;
    std::vector<std::int32_t> order(cells);
    std::iota(order.begin(), order.end(), 0);
    Random random(seed);
    std::vector<std::uint8_t> first(cells, 0);
    for (std::int32_t i = 0; i < std::max(1, cells / 10); ++i) {
        const std::int32_t j = i + static_cast<std::int32_t>(random.Next() % static_cast<std::uint64_t>(cells - i));
        std::swap(order[i], order[j]);
        first[order[i]] = 1;
    }
    VoidAndCluster pattern(size, first);
    for (std::int32_t step = 0; step < cells; ++step) {
        const std::int32_t cluster = pattern.TightestCluster();
        pattern.Flip(cluster);
        const std::int32_t gap = pattern.LargestVoid();
        pattern.Flip(gap);
        if (gap == cluster) break;
    }
    for (std::int32_t cell = 0; cell < cells; ++cell) first[cell] = pattern.IsSet(cell);
    return first;
}

Matrix Blue(std::int32_t size, std::uint64_t seed) {
    const std::int32_t cells = size * size;
    const std::vector<std::uint8_t> first = FirstPattern(size, seed);
    const auto ones = static_cast<std::int32_t>(std::count(first.begin(), first.end(), 1));
    std::vector<std::int32_t> entries(cells);
    // Ranks below `ones`: the first pattern emptied from its tightest cluster.
    {
        VoidAndCluster emptied(size, first);
        for (std::int32_t rank = ones - 1; rank >= 0; --rank) {
            const std::int32_t cluster = emptied.TightestCluster();
            entries[cluster] = rank + 1;
            emptied.Flip(cluster);
        }
    }
    // Ranks from `ones` on: the first pattern filled into its largest void, to
    // the last cell; an empty cell of low energy is also the zeros' tightest
    // cluster, so one rule serves both halves.
    VoidAndCluster filled(size, first);
    for (std::int32_t rank = ones; rank < cells; ++rank) {
        const std::int32_t gap = filled.LargestVoid();
        entries[gap] = rank + 1;
        filled.Flip(gap);
    }
    return {"Blue noise " + SizeText(size, size) + ", seed " + std::to_string(seed), size, size, std::move(entries)};
}

}  // namespace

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
        case Kind::Threshold:
            break;
    }
    return {};
}

Matrix Generate(const Request& request) {
    assert(RequestProblem(request).empty());
    switch (request.kind) {
        case Kind::Bayer: return Bayer(request.size);
        case Kind::Cluster: return Cluster(request.size, request.angle);
        case Kind::Line: return Line(request.size, request.angle);
        case Kind::Blue: return Blue(request.size, request.seed);
        case Kind::Threshold: break;
    }
    return {"Threshold 1x1", 1, 1, {1}};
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
