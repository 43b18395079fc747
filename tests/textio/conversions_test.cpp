/*
 * Holds the helpers to fixed results, mostly at the edges of the 32-bit range. Refused input goes
 * through Raises, which compares both the error class and the exact message, so rewording a
 * message breaks these tests.
 */
#include "textio/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/conversion_models.h"
#include "tests/support/raises.h"
#include "textio/memory_block.h"

namespace tessary {
namespace {

using testing::Raises;

TEST(TextToInteger, AcceptedTexts) {
    // Hexadecimal digits fill the 32 bits as a pattern, so $ffffffff gives -1 rather than an
    // overflow.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"12", 12}, {"+12", 12}, {"   12", 12}, {"-0", 0}, {"007", 7}, {"$1F", 31},
        {"$ffffffff", -1}, {"-2147483648", -2147483648}, {"2147483647", 2147483647},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(TextToInteger(text), value) << text;
}

TEST(TextToInteger, RefusedTextsNameTheWholeTextInTheMessage) {
    // Blanks are taken before a number but not after it, a tab not even before it, and a sign not
    // before $. 2147483648 is one past the largest value.
    const char* cases[] = {"12 ", "1 2", "", "-", "$", "-$1F", "2147483648", "1e3", "12.0", "\t12", "+-1"};
    for (const char* text : cases) {
        EXPECT_TRUE(Raises<EConvertError>([&] { TextToInteger(text); },
                                          "'" + std::string(text) + "' is not a valid integer value"))
            << text;
    }
}

TEST(NumberToText, PlainDecimal) {
    EXPECT_EQ(NumberToText(0), "0");
    EXPECT_EQ(NumberToText(255), "255");
    EXPECT_EQ(NumberToText(-7), "-7");
    EXPECT_EQ(NumberToText(100), "100");
    EXPECT_EQ(NumberToText(2147483647), "2147483647");
    EXPECT_EQ(NumberToText(-2147483647 - 1), "-2147483648");
}

TEST(TruncateToInteger, CutsTowardZeroAndRefusesWhatDoesNotFit) {
    const long double two31 = 2147483648.0L;
    EXPECT_EQ(TruncateToInteger(2.9L), 2);
    EXPECT_EQ(TruncateToInteger(-2.9L), -2);
    EXPECT_EQ(TruncateToInteger(two31 - 0.1L), 2147483647);
    // The range applies to the value after cutting: -2147483648.5 lies below the smallest integer,
    // yet cuts to -2147483648 and is accepted. A whole 1.0 below is refused.
    EXPECT_EQ(TruncateToInteger(-two31 - 0.5L), -2147483647 - 1);
    const long double refused[] = {two31, -two31 - 1.0L, std::numeric_limits<long double>::infinity(),
                                   -std::numeric_limits<long double>::infinity(),
                                   std::numeric_limits<long double>::quiet_NaN()};
    for (long double value : refused) {
        EXPECT_TRUE(Raises<EInvalidOp>([&] { TruncateToInteger(value); }, "Invalid floating point operation"))
            << static_cast<double>(value);
    }
    // Rounding to nearest is still in force afterwards. The operands are volatile
    // so that the divisions run now, in the current mode; the constants were
    // rounded to nearest by the compiler, and every other mode misses one of them.
    volatile long double one = 1.0L, two = 2.0L, three = 3.0L;
    EXPECT_EQ(one / three, 1.0L / 3.0L);
    EXPECT_EQ(two / three, 2.0L / 3.0L);
    EXPECT_EQ(-one / three, -1.0L / 3.0L);
}

TEST(WholeNumbers, WrapAroundAndOnlyZeroDivisorsRaise) {
    EXPECT_EQ(WrappingAdd(2147483647, 1), -2147483647 - 1);
    // The product is 2 to the 32nd, whose low 32 bits are all zero.
    EXPECT_EQ(WrappingMul(65536, 65536), 0);
    EXPECT_EQ(WrappingMul(-3, -4), 12);
    EXPECT_EQ(IntegerMod(7, 3), 1);
    EXPECT_EQ(IntegerMod(-7, 3), -1);
    // The quotient, 2147483648, does not fit, which makes the built-in % undefined for this pair;
    // the remainder must still come out as 0.
    EXPECT_EQ(IntegerMod(-2147483647 - 1, -1), 0);
    EXPECT_TRUE(Raises<EDivByZero>([] { IntegerMod(1, 0); }, "Division by zero"));
}

TEST(MemoryBlock, ZeroGivesNoneAndImpossibleSizesRaise) {
    MemoryBlock none = MemoryBlock::Request(0);
    EXPECT_TRUE(none.IsNone());
    none.Release();
    MemoryBlock some = MemoryBlock::Request(16);
    EXPECT_FALSE(some.IsNone());
    // The low 32 bits of the last size are zero, so a size narrowed before its check would pass
    // for a request of 0 and raise nothing.
    for (std::int64_t size : {std::int64_t{-4}, std::int64_t{2147483648LL}, std::int64_t{1} << 40}) {
        EXPECT_TRUE(Raises<EOutOfMemory>([&] { MemoryBlock::Request(size); }, "Out of memory")) << size;
    }
}

TEST(MessageWithPeriod, AddsAPeriodOnlyAfterBytesAbove46) {
    // 46 is the period itself. The slash, 47, is the first byte to get one, while the hyphen, 45,
    // does not. Byte 0xE9 counts as 233, so the comparison must be unsigned; an empty message has
    // no last byte and stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"File not found", "File not found."}, {"I/O error 105", "I/O error 105."},
        {"Done.", "Done."},                    {"Transformation successful !", "Transformation successful !"},
        {"(x)", "(x)"},                        {"a-", "a-"},
        {"a,", "a,"},                          {"'x'", "'x'"},
        {"a ", "a "},                          {"", ""},
        {"a/", "a/."},                         {"\xe9", "\xe9."},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(MessageWithPeriod(message), shown) << message;
}

}  // namespace
}  // namespace tessary
