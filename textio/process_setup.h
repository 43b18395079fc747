// What a front end sets up once for the text layer's files: the write-out size,
// safe standard streams, the signals of failed writes, and the stream it logs to;
// and where a toolkit's own per-user settings go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "textio/errors.h"

namespace tessary {

// How many bytes an output file gathers for one write to a disk file or a pipe.
// At most the text buffer's 128 bytes (the default) writes each buffer as it
// fills; a character device is written as its text is flushed, whatever this is.
// Output bytes and error codes are the same either way.
void SetWriteOutSize(std::size_t bytes) noexcept;

// Numbered as the standard streams are.
enum class StandardStream { Input = 0, Output = 1, Error = 2 };

// Opens the null device on each standard stream that is closed, so that no file
// opened later takes its place. A stream found closed counts as absent from then
// on: as input it is a missing stream, as output it is refused (code 105).
void SecureStandardStreams() noexcept;
bool StandardStreamPresent(StandardStream stream) noexcept;
bool StandardStreamIsTerminal(StandardStream stream) noexcept;

// Reads up to `limit` bytes of standard input ahead, waiting for them as a run
// would, and keeps them: the next reading of standard input gets them first, so
// a front end can look at the start of a stream without taking it from the run.
// `complete` tells whether the stream ended within them. None when standard
// input is absent or reading it failed; `failure`, when given, then gets the
// failed read's error (the run meets the failure again when it reads on).
std::optional<Bytes> PeekStandardInput(std::size_t limit, bool& complete,
                                       std::optional<EInOutError>* failure = nullptr);

// The same for a named file that can be read only once (a named pipe, a device,
// the shell's `<(...)`): opened as a run opens it, and held open with the bytes
// read, for the next opening of that very name, which reads them first. None
// when it cannot be opened (nothing is held then) or read; `failure`, when
// given, gets the error.
std::optional<Bytes> PeekNamedInput(const std::string& path, std::size_t limit, bool& complete,
                                    std::optional<EInOutError>* failure = nullptr);

// Writes all of the bytes to a standard stream as the text layer writes its
// files: a non-blocking stream is waited for, never failed. Gives 0, or the
// system's error number (SystemErrorReason words it). A stream that was closed
// at start takes the bytes and drops them.
int WriteToStandardStream(StandardStream stream, std::string_view bytes) noexcept;
// The same for what a program was asked to print (its help, its version, its
// findings): a stream that was closed at start fails, with the system's number
// for a closed descriptor, instead of taking the bytes.
int WriteAskedForToStandardStream(StandardStream stream, std::string_view bytes) noexcept;

// Whether a standard stream is the file `path` names, or another standard
// stream, by the identity the sharing rule compares: disk files and pipes only,
// never a stream that was closed at start.
bool StandardStreamIsFile(StandardStream stream, const std::string& path) noexcept;
bool StandardStreamsAreOneFile(StandardStream first, StandardStream second) noexcept;

// The folder that holds the running program's file, as a path without the
// trailing separator; empty when the system cannot tell.
Bytes ProgramFolder();

// What a path names, for a front end's checks before a run.
enum class PathKind { Missing, RegularFile, Other };
PathKind KindOfPath(const std::string& path) noexcept;

// A file-size limit (SIGXFSZ) and a pipe or FIFO whose reader has gone (SIGPIPE)
// then make a write fail (codes 112 and 109) instead of ending the process.
// Nothing for a signal the platform does not have.
void IgnoreWriteSignals() noexcept;

// SIGTERM, SIGHUP and SIGINT (a logout, a kill, Ctrl+C in a terminal) then no
// longer end the process at once: each makes the descriptor returned readable,
// for a front end's event loop to end the program its own way, its files put
// away. A signal ignored at start stays ignored. -1 where the platform has none
// of these signals; later calls return the same descriptor.
int CatchEndSignals() noexcept;
// The signal that made that descriptor readable, taken from it; 0 when none waits.
int TakeEndSignal() noexcept;

// Holds a standard stream as a file in use for the sharing rule: while held,
// opening the same file through the text layer, by name or as a standard stream,
// fails with code 32. For the stream a front end writes its log to, so that the
// log cannot land in a file of the run. Disk files and pipes only; a terminal or
// other device is never refused.
class StandardStreamHold {
public:
    explicit StandardStreamHold(StandardStream stream) noexcept;
    ~StandardStreamHold();
    StandardStreamHold(const StandardStreamHold&) = delete;
    StandardStreamHold& operator=(const StandardStreamHold&) = delete;

private:
    std::uint64_t claim_ = 0;
};

// While one lives, the process finds the store of its user's per-program settings
// empty and cannot write to it: for a toolkit that reads its state from there and
// writes it back unasked. On Windows that store is the registry's HKEY_CURRENT_USER,
// seen by every thread of the process: a key of its own in its place is volatile
// (never written to disk, and refusing the lasting keys a toolkit makes below it),
// and goes when the last one ends. Elsewhere such settings are files, which a front
// end points at a folder of its own; nothing to do. Held briefly, as the other
// threads meanwhile see no user settings either.
class UserSettingsAside {
public:
    UserSettingsAside() noexcept;
    ~UserSettingsAside();
    UserSettingsAside(const UserSettingsAside&) = delete;
    UserSettingsAside& operator=(const UserSettingsAside&) = delete;
};

}  // namespace tessary
