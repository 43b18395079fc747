#include "cli/header_check.h"

#include <gtest/gtest.h>

namespace tessary::cli {
namespace {

TEST(HeaderCheckTest, ReadsLinesAndTokensAsTheTextLayerDoes) {
    // CR alone and LF alone end lines; tokens may stand on several lines.
    const HeaderFindings findings = CheckHeader("P3\r# a\n# b\r\n4\n3 extra\r255 \n1 1 1", true, 2);
    EXPECT_TRUE(findings.warnings.empty());
    EXPECT_EQ(findings.commentLines, 2);
    EXPECT_EQ(findings.pixels, 12);
    // Behind a byte 26 the file has ended: no size, so no pixel count.
    EXPECT_EQ(CheckHeader("P3\n# a\n\x1a" "4 3\n255\n", true, 1).pixels, std::nullopt);
}

TEST(HeaderCheckTest, AHeadCutShortGivesNoVerdict) {
    for (const char* head : {"P", "P3\n# a", "P3\n# a\n4 3\n25"}) {
        SCOPED_TRACE(head);
        EXPECT_TRUE(CheckHeader(head, false, 1).warnings.empty());
    }
    EXPECT_EQ(CheckHeader("P3\n# a\n4 3\n25", true, 1).warnings.size(), 1u);
}

TEST(HeaderCheckTest, CountsThatCopyNoLineAreLeftToTheRun) {
    for (const std::int32_t count : {-1, -7, 2147483647}) {
        EXPECT_TRUE(CheckHeader("P3\n4 3\n255\n", true, count).warnings.empty());
    }
}

TEST(HeaderCheckTest, AFindingsBytesAreQuotedShortAndPrintable) {
    const std::pair<std::string, std::string> cases[] = {
        {"P6", "'P6'"},
        {"", "''"},
        {std::string("P\x01\x7f\xe9", 4), "'P" + std::string(3, '?') + "'"},
        {std::string(24, 'x'), "'" + std::string(24, 'x') + "'"},
        {std::string(25, 'x'), "'" + std::string(24, 'x') + "...'"},
    };
    for (const auto& [bytes, shown] : cases) EXPECT_EQ(picture::ShownExcerpt(bytes), shown) << bytes;
    // The warning quotes the first line so.
    const HeaderFindings findings = CheckHeader("P3 " + std::string(30, '#') + "\n1 1\n255\n0 0 0\n", true, 0);
    ASSERT_FALSE(findings.warnings.empty());
    EXPECT_TRUE(findings.warnings[0].starts_with("the first line is 'P3 " + std::string(21, '#') + "...', not P3"))
        << findings.warnings[0];
}

}  // namespace
}  // namespace tessary::cli
