// ScaleEntry computes t / d × 255 in integers. On x86 it is compared, pair by
// pair, with the extended-precision hardware doing the same steps; every target
// compares a fingerprint of all results with the one the hardware agreed with.
#include "engine/threshold_matrix.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <numeric>
#include <random>
#include <utility>

#include "tests/support/conversion_models.h"
#include "textio/conversions.h"

namespace tessary {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

#if defined(__x86_64__) || defined(__i386__)
#define TESSARY_EXTENDED_MODEL 1
// The model needs long double to be the x87 format, and the processor to run it
// at full precision (checked by ModelRoundsLikeThe64BitSignificand).
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the x87 extended format");

// The steps on the floating-point unit: divide, multiply, truncate.
std::int32_t ExtendedModel(std::int32_t entry, std::int32_t divisor) {
    const long double t = entry, d = divisor;
    if (d == 0.0L) {
        if (t == 0.0L) throw EInvalidOp();
        throw EZeroDivide();
    }
    const long double quotient = t / d;
    return TruncateToInteger(quotient * 255.0L);
}

TEST(ScaleEntryModel, ModelRoundsLikeThe64BitSignificand) {
    // Plain double gives 4095 here; so would a processor set to 53-bit precision.
    EXPECT_EQ(ExtendedModel(273, 17), 4094);
    EXPECT_EQ(static_cast<int>(273.0 / 17.0 * 255.0), 4095);
}
#endif

// A result or the error it raised.
struct Outcome {
    enum Kind { Value, InvalidOp, ZeroDivide } kind = Value;
    std::int32_t value = 0;
    bool operator==(const Outcome&) const = default;
};

template <class Scale>
Outcome OutcomeOf(Scale scale, std::int32_t t, std::int32_t d) {
    try {
        return {Outcome::Value, scale(t, d)};
    } catch (const EInvalidOp&) {
        return {Outcome::InvalidOp, 0};
    } catch (const EZeroDivide&) {
        return {Outcome::ZeroDivide, 0};
    }
}

// Checks every pair it is shown and sums up what it saw.
class Comparison {
public:
    explicit Comparison(const char* name) : name_(name) {}

    void operator()(std::int32_t t, std::int32_t d) {
        const Outcome outcome = OutcomeOf(ScaleEntry, t, d);
#ifdef TESSARY_EXTENDED_MODEL
        const Outcome model = OutcomeOf(ExtendedModel, t, d);
        if (outcome != model && ++mismatches_ <= 10) {
            ADD_FAILURE() << t << " / " << d << ": " << outcome.kind << " " << outcome.value << ", model " << model.kind
                          << " " << model.value;
        }
#endif
        ++pairs_;
        fingerprint_ = (fingerprint_ ^ (static_cast<std::uint64_t>(outcome.kind) << 32 |
                                        static_cast<std::uint32_t>(outcome.value))) * 0x100000001b3u;
        if (outcome.kind != Outcome::Value) {
            ++errors_;
        } else if (d != 0 && outcome.value != std::int64_t{t} * 255 / d) {
            ++offExact_;
        }
    }

    // Prints the figures; `expected` is the fingerprint of the results the
    // extended steps give.
    void Finish(std::uint64_t expected) const {
        std::printf("%s: %" PRIu64 " pairs, %" PRIu64 " of them errors, %" PRIu64
                    " off the exact whole part, %" PRIu64 " unlike the model, fingerprint %016" PRIx64 "\n",
                    name_, pairs_, errors_, offExact_, mismatches_, fingerprint_);
        EXPECT_EQ(mismatches_, 0u);
        EXPECT_EQ(fingerprint_, expected) << std::hex << fingerprint_;
    }

private:
    const char* name_;
    std::uint64_t pairs_ = 0, errors_ = 0, offExact_ = 0, mismatches_ = 0;
    std::uint64_t fingerprint_ = 0xcbf29ce484222325u;
};

// A 64-bit generator whose sequence the standard fixes, so that every target
// sees the same pairs.
std::int32_t Random32(std::mt19937_64& generator) { return static_cast<std::int32_t>(generator() >> 32); }
// Uniform in [low, high], 0 <= high - low < 2^32; the slight bias does not matter.
std::int64_t RandomIn(std::mt19937_64& generator, std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(generator() % static_cast<std::uint64_t>(high - low + 1));
}
bool Fits(std::int64_t value) { return value >= kMin && value <= kMax; }

TEST(ScaleEntry, MatchesTheExtendedStepsForEverySmallPair) {
    Comparison compare("every |t| <= 4096, 1 <= d <= 4097");
    for (std::int32_t d = 1; d <= 4097; ++d) {
        for (std::int32_t t = -4096; t <= 4096; ++t) {
            compare(t, d);
            // Entries 0 to n of a matrix of n entries get the exact whole part.
            if (t >= 0 && t < d && ScaleEntry(t, d) != t * 255 / d) ADD_FAILURE() << t << " / " << d;
        }
    }
    compare.Finish(0x8e369054516364f1u);
}

TEST(ScaleEntry, MatchesTheExtendedStepsForRandomPairs) {
    Comparison compare("10,000,000 random pairs");
    std::mt19937_64 generator(20261216);
    for (int i = 0; i < 10'000'000; ++i) {
        const std::int32_t t = Random32(generator);
        compare(t, Random32(generator));
    }
    compare.Finish(0x9393e6c1cb853664u);
}

TEST(ScaleEntry, MatchesTheExtendedStepsAtTheBoundaries) {
    Comparison compare("boundary pairs");
    const std::int32_t extremes[] = {kMin, kMin + 1, kMin + 2, -65536, -256, -255, -17, -2, -1, 0,
                                     1,    2,        17,       255,    256,  65536, kMax - 2, kMax - 1, kMax};
    for (std::int32_t t : extremes) {
        for (std::int32_t d : extremes) compare(t, d);
    }
    // Results at the ends of the 32-bit range: t × 255 / d near ±2^31.
    for (std::int64_t d = -600; d <= 600; ++d) {
        if (d == 0) continue;
        for (const std::int64_t end : {std::int64_t{1} << 31, -(std::int64_t{1} << 31)}) {
            const std::int64_t t0 = end * d / 255;
            for (std::int64_t t = t0 - 3; t <= t0 + 3; ++t) {
                if (Fits(t)) compare(static_cast<std::int32_t>(t), static_cast<std::int32_t>(d));
            }
        }
    }
    // Exact products that are whole numbers, and their neighbours: the rounded
    // quotient times 255 lies within a relative 2^-67 of the whole number (and
    // within 2^-60 of it below 255), where the rounding of the product decides
    // whether the cut lands on it or one below, as for 273 / 17 = 4095 (- 1).
    // Then pairs one 1/d above and below a whole number.
    std::mt19937_64 generator(7);
    for (int i = 0; i < 400'000; ++i) {
        std::int32_t d = Random32(generator);
        if (i % 2 == 1) d >>= static_cast<int>(generator() % 31);  // all magnitudes
        if (d == 0) continue;
        const std::int64_t size = d < 0 ? -std::int64_t{d} : d;
        const std::int64_t step = size / std::gcd(size, std::int64_t{255});
        const std::int64_t most = (std::int64_t{1} << 31) / step;
        const std::int64_t t = RandomIn(generator, -most, most) * step;
        for (std::int64_t near = t - 1; near <= t + 1; ++near) {
            if (Fits(near)) compare(static_cast<std::int32_t>(near), d);
        }
        if (size > 1 && std::gcd(size, std::int64_t{255}) == 1) {
            // 255 × inverse = 1 (mod |d|), by the extended Euclidean algorithm.
            std::int64_t r0 = 255, r1 = size, s0 = 1, s1 = 0;
            while (r1 != 0) {
                const std::int64_t q = r0 / r1;
                r0 = std::exchange(r1, r0 - q * r1);
                s0 = std::exchange(s1, s0 - q * s1);
            }
            const std::int64_t inverse = (s0 % size + size) % size;
            const std::int64_t times = (std::int64_t{1} << 31) / size;
            for (const std::int64_t offset : {inverse, size - inverse}) {
                const std::int64_t near = offset + RandomIn(generator, -times, times - 1) * size;
                if (Fits(near)) compare(static_cast<std::int32_t>(near), d);
            }
        }
    }
    // Products that fall exactly half-way between two extended values: t / d =
    // u / 255 in lowest terms, with u / 255 = q (1 + e) for q a power of two and
    // e < 1/255, and u 2^(63 - log2 q) = ±64 (mod 255). The rounded quotient then
    // sits 64 units of 2^-63 q from u / 255, so its product with 255 lies half a
    // unit in the last place from the whole number u; the tie must go to even.
    for (int j = 0; j <= 23; ++j) {
        const std::int64_t power = std::int64_t{1} << ((63 - j) % 8);  // 2^(63 - j) mod 255
        for (std::int64_t u = std::int64_t{255} << j; u < std::int64_t{256} << j; ++u) {
            const std::int64_t residue = u % 255 * power % 255;
            if (residue != 64 && residue != 191) continue;
            const auto entry = static_cast<std::int32_t>(u);
            compare(entry, 255);
            compare(-entry, 255);
            if (u <= kMax / 3) compare(entry * 3, -765);
        }
    }
    compare.Finish(0x3d13f2dc36635eddu);
}

TEST(ScaleEntry, ErrorsOfTheSteps) {
    const struct {
        std::int32_t t, d;
        Outcome::Kind kind;
    } cases[] = {
        {1, 0, Outcome::ZeroDivide},          {-1, 0, Outcome::ZeroDivide},      {0, 0, Outcome::InvalidOp},
        {kMax, 1, Outcome::InvalidOp},        {kMin, -1, Outcome::InvalidOp},    {kMax, 127, Outcome::InvalidOp},
        {kMin, 255, Outcome::Value},          {kMax, -1, Outcome::InvalidOp},
    };
    for (const auto& c : cases) EXPECT_EQ(OutcomeOf(ScaleEntry, c.t, c.d).kind, c.kind) << c.t << " / " << c.d;
    EXPECT_EQ(ScaleEntry(kMin, 255), kMin);
    EXPECT_EQ(ScaleEntry(kMin, -kMax), 255);
    EXPECT_EQ(ScaleEntry(0, -5), 0);
    try {
        ScaleEntry(3, 0);
        FAIL();
    } catch (const EZeroDivide& error) {
        EXPECT_EQ(error.Message(), "Floating point division by zero");
    }
}

}  // namespace
}  // namespace tessary
