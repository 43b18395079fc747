// TextToInteger against a reading by the standard library's own conversions.
#include <charconv>
#include <optional>
#include <string>

#include "tests/fuzz/fuzz_files.h"
#include "textio/conversions.h"

namespace {

// The value the text should convert to, or nothing if it should be refused. Only leading spaces
// are dropped: " 12" is 12, while "12 " and a leading tab are refused.
std::optional<std::int32_t> Expected(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    if (text.front() == '$') {
        text.remove_prefix(1);
        if (text.empty()) return std::nullopt;
        for (char c : text) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        }
        while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
        // Counted after the leading zeros are gone, so "$000000001" is 1; eight hex digits are the
        // most that 32 bits hold.
        if (text.size() > 8) return std::nullopt;
        std::uint32_t pattern = 0;
        std::from_chars(text.data(), text.data() + text.size(), pattern, 16);
        // The digits are a bit pattern, not a magnitude: "$FFFFFFFF" is -1.
        return static_cast<std::int32_t>(pattern);
    }
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // from_chars stops at the first odd character without an error, so "12x" would pass as 12, and
    // "+-5" as -5 once its plus is removed.
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // The minus goes back on before converting because -2147483648 fits while 2147483648 does not.
    // A plus stays off, as from_chars takes none.
    std::string digits = negative ? "-" : "";
    digits.append(text);
    std::int32_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> expected = Expected(text);
    try {
        const std::int32_t value = tessary::TextToInteger(text);
        fuzz::Require(expected.has_value() && *expected == value, "accepted with another value");
        fuzz::Require(tessary::TextToInteger(tessary::NumberToText(value)) == value, "no round trip");
    } catch (const tessary::EConvertError& error) {
        fuzz::Require(!expected.has_value(), "refused a valid number");
        // The message must quote the whole input, leading spaces included, not the part left after
        // trimming.
        fuzz::Require(error.Message() == "'" + text + "' is not a valid integer value", "message");
    }
    return 0;
}
