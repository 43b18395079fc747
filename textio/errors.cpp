/*
 * Turns error codes and offending text into the fixed messages the exception classes carry, and
 * decides when a message shown to the user gains a closing period.
 */
#include "textio/errors.h"

#include <string>

namespace tessary {
namespace {

// Made at start-up; rethrowing an exception_ptr throws this same object without
// copying it, so running out of memory needs no memory to be reported.
const std::exception_ptr outOfMemory = std::make_exception_ptr(EOutOfMemory());

const char* ListedIoMessage(int code) {
    switch (code) {
        case 2: return "File not found";
        case 3: return "Invalid filename";
        case 4: return "Too many open files";
        case 5: return "File access denied";
        case 100: return "Read beyond end of file";
        case 101: return "Disk full";
        case 106: return "Invalid numeric input";
        default: return nullptr;
    }
}

}  // namespace

Bytes IoErrorMessage(int code) {
    // A null from the table means the code is unlisted, so the number itself is shown: 101 gives
    // "Disk full", 7 gives "I/O error 7".
    if (const char* listed = ListedIoMessage(code)) return listed;
    return "I/O error " + std::to_string(code);
}

EInOutError::EInOutError(int code, IoErrorSource source)
    : Exception(IoErrorMessage(code)), code_(code), source_(std::move(source)) {}

EConvertError EConvertError::InvalidInteger(std::string_view text) {
    Bytes message = "'";
    message.append(text);
    message.append("' is not a valid integer value");
    return EConvertError(std::move(message));
}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}
EDivByZero::EDivByZero() : Exception("Division by zero") {}
EInvalidOp::EInvalidOp() : Exception("Invalid floating point operation") {}
EZeroDivide::EZeroDivide() : Exception("Floating point division by zero") {}
EOverflow::EOverflow() : Exception("Floating point overflow") {}

Bytes WithSystemReason(std::string_view text, int systemError) {
    Bytes worded(text);
    worded += " (";
    worded += SystemErrorReason(systemError);
    worded += ")";
    return worded;
}

// Needs outOfMemory already initialised, so it must not be called from another file's static
// initialisers, which may run earlier.
void RaiseOutOfMemory() { std::rethrow_exception(outOfMemory); }

bool NeedsPeriod(std::string_view message) noexcept {
    // Without the cast, a last byte of 128 or more would be negative where char is signed and get
    // no period. "Disk full" ends in 108 and gets one; WithSystemReason's text ends in ")", 41,
    // and does not.
    return !message.empty() && static_cast<unsigned char>(message.back()) > '.';
}

Bytes MessageWithPeriod(std::string_view message) {
    Bytes text(message);
    if (NeedsPeriod(text)) text.push_back('.');
    return text;
}

}  // namespace tessary
