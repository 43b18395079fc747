/*
 * Turns text into 32-bit whole numbers and back. TextToInteger drops leading blanks and passes the
 * rest to ParseIntegerToken, which answers false and leaves the value untouched on bad input;
 * TextToInteger then raises EConvertError with the whole text.
 */
#include "textio/conversions.h"

#include <charconv>

namespace tessary {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseIntegerToken(std::string_view token, std::int32_t& value) noexcept {
    if (token.empty()) return false;
    if (token.front() == '$') {
        token.remove_prefix(1);
        if (token.empty()) return false;
        std::uint32_t pattern = 0;
        int significant = 0;
        for (char c : token) {
            const int digit = HexDigit(c);
            if (digit < 0) return false;
            if (significant > 0 || digit != 0) ++significant;
            // Leading zeros are not counted: $0000000FF gives 255, but nine significant digits are
            // refused. $FFFFFFFF gives -1.
            if (significant > 8) return false;
            pattern = pattern << 4 | static_cast<std::uint32_t>(digit);
        }
        value = static_cast<std::int32_t>(pattern);
        return true;
    }
    bool negative = false;
    if (token.front() == '+' || token.front() == '-') {
        negative = token.front() == '-';
        token.remove_prefix(1);
        if (token.empty()) return false;
    }
    std::int64_t magnitude = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        // Tested after each digit, so the 64-bit value cannot overflow. 2147483648 passes here and
        // is accepted only with a minus sign.
        if (magnitude > 2147483648LL) return false;
    }
    if (negative) magnitude = -magnitude;
    if (magnitude > 2147483647LL) return false;
    value = static_cast<std::int32_t>(magnitude);
    return true;
}

std::int32_t TextToInteger(std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::int32_t value = 0;
    if (!ParseIntegerToken(rest, value)) throw EConvertError::InvalidInteger(text);
    return value;
}

Bytes NumberToText(std::int32_t value) {
    // Enough for the longest result, -2147483648, with 11 characters.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return Bytes(digits, result.ptr);
}

}  // namespace tessary
