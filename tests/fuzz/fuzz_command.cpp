// tessary-cli's whole command, as main runs it, over arguments chosen from the
// input and files made from it: a picture, a matrix, a palette and a kernel.
// Whatever the command line, the run ends with exit status 0, 1 or 2 and no
// fault; wrong usage (2) writes and creates nothing; a file the run only reads
// keeps its bytes; a run that succeeds leaves its OUTPUT.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/common_interface_defs.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/command.h"
#include "tests/fuzz/fuzz_files.h"
#include "textio/program_guard.h"

namespace {

// Where findings go: the fuzzer's own standard error, kept aside while the
// command's standard streams are the null device.
int reportFd = 2;

void Require(bool holds, const std::string& what) {
    if (holds) return;
    const std::string line = "fuzz check failed: " + what + "\n";
    if (::write(reportFd, line.data(), line.size()) < 0) {
        // Nothing more can be said.
    }
    std::abort();
}

// The words a command line is made of; others come from the input itself.
const std::vector<std::string>& Words() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> list = {
            "-q", "--quiet", "--strict", "--help", "--version", "--", "-", "auto", "0", "1", "2", "3", "-1", "x",
            "--format=pbm", "--format=pgm", "--format=ppm", "--format=png", "--format=pam", "--format", "--plain",
            "--gray=luma", "--gray=first", "--linear", "--black-background", "--invert", "--no-serpentine",
            "--levels=2", "--levels=3", "--levels=256", "--levels", "--threshold=50%", "--threshold=128",
            "--diffuse=floyd-steinberg", "--diffuse=atkinson", "--diffuse", "--palette=cga", "--palette=bw",
            "--palette=#000,#fff,#f00", "--palette", "--dpi=300", "--write-block=128", "--write-block=4096",
            "bayer8", "bayer2", "blue:16", "screen:lpi=45,dpi=600", "threshold:level=40%", "--nothing",
        };
        for (const char* name : {"in.ppm", "out.ppm", "out.pbm", "out.pgm", "out.png", "out.pam", "out.jpg", "m.txt",
                                 "p.gpl", "k.txt", "missing/out.ppm", "none.txt"}) {
            list.push_back(fuzz::ScratchFile(name));
        }
        for (const char* name : {"p.gpl", "k.txt"}) {
            list.push_back("--palette=" + fuzz::ScratchFile(name));
            list.push_back("--diffuse=" + fuzz::ScratchFile(name));
        }
        return list;
    }();
    return words;
}

// Runs that would ask for more than a fuzz run should do (a count of millions
// of comment lines, a picture or matrix claimed in thousands a side, whose
// every entry the classic run reads and logs) are passed over: numbers of more
// than three digits, anywhere in the arguments, the matrix or the picture's head.
bool SmallEnough(const std::vector<std::string>& arguments, const std::string& matrix, const std::string& picture) {
    const auto hasLongNumber = [](std::string_view text) {
        int run = 0;
        for (const char c : text) {
            run = c >= '0' && c <= '9' ? run + 1 : 0;
            if (run > 3) return true;
        }
        return false;
    };
    // The scratch folder's name holds the process's number.
    const std::string folder = fuzz::ScratchFile("");
    for (std::string argument : arguments) {
        if (const std::size_t at = argument.find(folder); at != std::string::npos) argument.erase(at, folder.size());
        if (argument.find("write-block") == std::string::npos && hasLongNumber(argument)) return false;
    }
    // A PNG's size is binary: PNG pictures are left to the pictures' own target.
    if (picture.starts_with("\x89PNG")) return false;
    if (hasLongNumber(matrix)) return false;
    return !hasLongNumber(std::string_view(picture).substr(0, 512));
}

}  // namespace

// The command writes its log and messages as a program does: while it runs its
// standard streams are the null device, and the sanitizers report to the
// fuzzer's standard error, kept aside. It runs in the scratch folder, where the
// names it is given make their files.
class NullStreams {
public:
    NullStreams() {
        folder_ = ::open(".", O_RDONLY | O_DIRECTORY);
        if (::chdir(fuzz::ScratchFile("").c_str()) != 0) Require(false, "no scratch folder");
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) {
            saved_[fd] = ::dup(fd);
            ::dup2(null, fd);
        }
        ::close(null);
    }
    ~NullStreams() {
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2(saved_[fd], fd);
            ::close(saved_[fd]);
        }
        if (::fchdir(folder_) != 0) Require(false, "the folder it ran from is gone");
        ::close(folder_);
    }
    NullStreams(const NullStreams&) = delete;
    NullStreams& operator=(const NullStreams&) = delete;

private:
    int saved_[3] = {};
    int folder_ = -1;
};

// Undefined behaviour is a finding as a crash is: a member call through a
// pointer to a log that has gone (a line held back past its run) shows only so.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    reportFd = ::dup(2);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(reportFd)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    std::vector<std::string> arguments;
    const int count = provider.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < count; ++i) {
        if (provider.ConsumeIntegralInRange(0, 7) == 0) {
            // An argument ends at its first zero byte, as the system hands it on.
            arguments.push_back(provider.ConsumeRandomLengthString(24).c_str());
        } else {
            const std::vector<std::string>& words = Words();
            arguments.push_back(words[provider.ConsumeIntegralInRange<std::size_t>(0, words.size() - 1)]);
        }
    }
    std::map<std::string, std::string> files = {
        {fuzz::ScratchFile("m.txt"), provider.ConsumeRandomLengthString(256)},
        {fuzz::ScratchFile("p.gpl"), provider.ConsumeRandomLengthString(256)},
        {fuzz::ScratchFile("k.txt"), provider.ConsumeRandomLengthString(128)},
    };
    const std::string picture = provider.ConsumeRemainingBytesAsString();
    files[fuzz::ScratchFile("in.ppm")] = picture;
    if (!SmallEnough(arguments, files[fuzz::ScratchFile("m.txt")], picture)) return -1;

    for (const auto& [path, bytes] : files) fuzz::WriteFile(path, bytes);
    for (const char* name : {"out.ppm", "out.pbm", "out.pgm", "out.png", "out.pam", "out.jpg"}) {
        std::filesystem::remove(fuzz::ScratchFile(name));
    }

    // The roles the command line gives the files, as the command reads it.
    std::optional<tessary::cli::Arguments> parsed;
    try {
        parsed = tessary::cli::ParseArguments(arguments);
    } catch (const tessary::cli::UsageError&) {
    }

    std::vector<std::string> argvText = {"tessary-cli"};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : argvText) argv.push_back(word.data());
    argv.push_back(nullptr);
    int status = -1;
    {
        const NullStreams quiet;
        status = tessary::GuardedMain("tessary-cli", static_cast<int>(argvText.size()), argv.data(),
                                      tessary::cli::RunCommand, tessary::cli::TellUnhandled);
    }
    Require(status == 0 || status == 1 || status == 2, "exit status " + std::to_string(status));

    const auto exists = [](const std::string& path) { return std::filesystem::exists(path); };
    if (status == 2) {
        for (const char* name : {"out.ppm", "out.pbm", "out.pgm", "out.png", "out.pam", "out.jpg"}) {
            Require(!exists(fuzz::ScratchFile(name)), std::string("wrong usage created ") + name);
        }
    }
    // OUTPUT as a path from the scratch folder, where the command ran.
    const std::string output = parsed ? parsed->output : std::string();
    const auto reached = [](const std::string& path) {
        return (std::filesystem::path(fuzz::ScratchFile("")) / path).lexically_normal();
    };
    for (const auto& [path, bytes] : files) {
        if (status == 2 || output.empty() || reached(path) != reached(output)) {
            Require(fuzz::ReadFile(path) == bytes, path + " changed");
        }
    }
    if (status == 0 && parsed && parsed->action == tessary::cli::Arguments::Action::Run && output != "-" &&
        !output.empty()) {
        Require(exists(reached(output)), "a run that succeeded left no " + output);
    }
    return 0;
}
