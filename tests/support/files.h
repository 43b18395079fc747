// Small helpers shared by the tests: a scratch folder, whole-file reads and writes,
// a log that keeps its lines and one that counts them, a file-size limit.
// Paths are UTF-8 byte strings, as the engine has them.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "engine/log_sink.h"

namespace tessary::testing {

// The system's device that swallows what is written and reads as empty.
#ifdef _WIN32
inline constexpr const char* kNullDevice = "NUL";
#else
inline constexpr const char* kNullDevice = "/dev/null";
#endif

// The file system's path for a UTF-8 path, and back.
std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8(const std::filesystem::path& path);

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string Path(const std::string& name) const { return Utf8(root_ / FsPath(name)); }
    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
};

// A path of 300 bytes in `dir`, in a folder of its own that exists; its first
// 259 bytes name a file in that folder as well.
std::string ThreeHundredBytePath(const ScratchDir& dir);

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// Takes every write permission away (on Windows: sets the read-only attribute).
void MakeReadOnly(const std::string& path);

class LineLog : public LogSink {
public:
    void Append(Bytes line) override { lines.push_back(std::move(line)); }
    std::vector<Bytes> lines;
};

// Counts its lines without keeping them, for logs of billions of empty lines.
class CountingLog : public LogSink {
public:
    void Append(Bytes line) override {
        ++lines;
        if (!line.empty()) ++nonEmptyLines;
    }
    std::int64_t lines = 0;
    std::int64_t nonEmptyLines = 0;
};

// Number of this process's open file descriptors (on Windows: file handles).
int OpenDescriptorCount();

// A path for an output whose every write fails, and the code it fails with.
// POSIX: the always-full device, code 112. Windows has no such device: the
// empty name, with standard output made a pipe without a reader for the
// object's lifetime, code 232; standard streams are on meanwhile.
class FailingOutput {
public:
    FailingOutput();
    ~FailingOutput();
    FailingOutput(const FailingOutput&) = delete;
    FailingOutput& operator=(const FailingOutput&) = delete;
    const std::string& Path() const { return path_; }
    int Code() const { return code_; }
    // Writes are made only for a full buffer, not at every line end.
    bool IsPipe() const { return path_.empty(); }

private:
    std::string path_;
    int code_;
#ifdef _WIN32
    void* savedOutput_ = nullptr;
    void* writer_ = nullptr;
#endif
};

#ifdef _WIN32
// A named pipe (\\.\pipe\...) whose every reader gets `first` at once and the
// rest only at Finish, as a FIFO that this process holds open would give it. Each
// client gets an instance of its own, so that a look at the path (which connects
// as well) leaves the pipe to the reader that comes next.
class StalledPipe {
public:
    explicit StalledPipe(std::string first);
    ~StalledPipe() { Finish({}); }
    StalledPipe(const StalledPipe&) = delete;
    StalledPipe& operator=(const StalledPipe&) = delete;
    const std::string& Path() const { return path_; }
    // Writes `rest` to every reader still connected and ends the pipe.
    void Finish(const std::string& rest);

private:
    std::string path_;
    std::string first_;
    void* stop_ = nullptr;
    std::vector<void*> readers_;  // filled by the server thread until Finish stops it
    std::thread server_;
};
#endif

#ifndef _WIN32
// Opens a pseudo-terminal: gives the descriptor of its controlling side (-1 on
// failure) and the path of the terminal that a program writes to.
int OpenPseudoTerminal(std::string& terminalPath);

// While it lives, files this process writes cannot grow beyond `bytes`: a write
// past the limit fails with EFBIG (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Gives the room back before the end of the scope.
    void Lift();

private:
    rlimit saved_{};
    struct sigaction savedAction_ {};
    bool lifted_ = false;
};
#endif

}  // namespace tessary::testing
