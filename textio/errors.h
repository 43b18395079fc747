// Error classes of the text layer and the conversions, with their fixed messages.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tessary {

// Byte strings: paths, lines and messages are kept as the bytes they are.
using Bytes = std::string;

class Exception : public std::exception {
public:
    explicit Exception(Bytes message) : message_(std::move(message)) {}
    const Bytes& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Bytes message_;
};

// The file an I/O error concerns, for a front end that names it; the message is
// the same either way.
struct IoErrorSource {
    Bytes fileName;        // as bound; empty for a standard stream
    bool writing = false;  // opened, or being opened, for writing
    int systemError = 0;   // the operating system's own error number; 0 for none
};

class EInOutError : public Exception {
public:
    explicit EInOutError(int code, IoErrorSource source = {});
    int Code() const noexcept { return code_; }
    const IoErrorSource& Source() const noexcept { return source_; }

private:
    int code_;
    IoErrorSource source_;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
    // "'<text>' is not a valid integer value", the text exactly as given.
    static EConvertError InvalidInteger(std::string_view text);
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
};

class EDivByZero : public Exception {
public:
    EDivByZero();
};

class EInvalidOp : public Exception {
public:
    EInvalidOp();
};

class EZeroDivide : public Exception {
public:
    EZeroDivide();
};

// Nothing raises it today (no scaling step can overflow); it stays as one of the
// named errors a front end can meet and catch.
class EOverflow : public Exception {
public:
    EOverflow();
};

// The message that belongs to an I/O error code ("I/O error %d" for an unlisted code).
Bytes IoErrorMessage(int code);

// The system's own words for its error number (IoErrorSource::systemError: an
// errno value on POSIX, a system error code on Windows), with no closing period.
Bytes SystemErrorReason(int systemError);

// `text` with the system's reason for its error number behind it: "text (reason)".
Bytes WithSystemReason(std::string_view text, int systemError);

// Raises the one EOutOfMemory object made at start-up, so raising it needs no memory.
[[noreturn]] void RaiseOutOfMemory();

// What the user reads for an error: the message, with "." added when it is not
// empty and its last byte lies above "." (46).
Bytes MessageWithPeriod(std::string_view message);
// Whether MessageWithPeriod adds the ".", for a front end that writes the
// message in pieces because it has no memory for the whole.
bool NeedsPeriod(std::string_view message) noexcept;

}  // namespace tessary
