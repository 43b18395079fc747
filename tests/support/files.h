// Small helpers shared by the tests: a scratch folder, whole-file reads and writes,
// and a log that keeps its lines.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

class LineLog : public LogSink {
public:
    void Append(Bytes line) override { lines.push_back(std::move(line)); }
    std::vector<Bytes> lines;
};

// Number of this process's open file descriptors.
int OpenDescriptorCount();

// Opens a pseudo-terminal: gives the descriptor of its controlling side (-1 on
// failure) and the path of the terminal that a program writes to.
int OpenPseudoTerminal(std::string& terminalPath);

}  // namespace tessary::testing
