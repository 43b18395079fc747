// Small helpers shared by the tests: a scratch folder, whole-file reads and writes,
// a log that keeps its lines and one that counts them, a file-size limit.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "engine/log_sink.h"

namespace tessary::testing {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string Path(const std::string& name) const { return (root_ / name).string(); }
    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
};

// A path of 300 bytes in `dir`, in a folder of its own that exists; its first
// 259 bytes name a file in that folder as well.
std::string ThreeHundredBytePath(const ScratchDir& dir);

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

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

// Number of this process's open file descriptors.
int OpenDescriptorCount();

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

}  // namespace tessary::testing
