// Models of the floating-point unit's truncation and the machine's remainder,
// which the product does without: the tests check the engine's integer scaling
// against them.
#pragma once

#include <cmath>
#include <cstdint>

#include "textio/errors.h"

namespace tessary {

// Cuts toward zero; EInvalidOp outside the 32-bit range, for infinities and NaN.
inline std::int32_t TruncateToInteger(long double value) {
    if (!std::isfinite(value)) throw EInvalidOp();
    const long double whole = std::trunc(value);
    if (whole < -2147483648.0L || whole > 2147483647.0L) throw EInvalidOp();
    return static_cast<std::int32_t>(whole);
}

// Remainder truncated toward zero; EDivByZero for a zero divisor.
inline std::int32_t IntegerMod(std::int32_t a, std::int32_t b) {
    if (b == 0) throw EDivByZero();
    if (b == -1) return 0;  // the most negative number over -1 would trap
    return a % b;
}

}  // namespace tessary
