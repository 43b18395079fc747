/*
 * Starts a program with chosen standard streams and reports how it ended. RunProgram empties two
 * capture files in the scratch folder, lets the platform's Run start the program there and wait
 * for it, then reads the files back. ProgramCommand builds the command line, with an emulator in
 * front where one is configured. On Windows, PipedProgram instead keeps the program running and
 * talks to it through two pipes; the caller writes, reads, closes the input and then waits.
 */
#include "tests/support/process.h"

#include <sstream>
#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tessary::testing {
namespace {

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
    return FsPath(utf8).wstring();
}

// One argument as the C runtime's parser splits the command line back up.
std::wstring Quoted(const std::wstring& argument) {
    // An empty argument needs its quotes, or it would vanish from the command line. Backslashes
    // alone need none.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    // Length of the current run of backslashes, held back until the next character shows whether
    // they must be doubled.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double only before a quote.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        quoted.push_back(c);
        backslashes = 0;
    }
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// The handle is inheritable, so the program can use it as a standard stream. Sharing lets several
// streams have the same file open.
HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE handle = CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return handle;
}

// Leaves the last parameter alone, so the peak stays at the caller's -1 on Windows.
int Run(const std::vector<std::string>& command, const std::string& folder, const ProgramStreams& streams,
        const std::string& outPath, const std::string& errPath, long&) {
    std::wstring line;
    for (const auto& argument : command) line += (line.empty() ? L"" : L" ") + Quoted(Wide(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // A closed stream is left as the null handle that the structure started with.
    if (!streams.inputClosed) startup.hStdInput = Inheritable(streams.stdinPath, GENERIC_READ, OPEN_EXISTING);
    if (streams.outputBrokenPipe) {
        HANDLE reader = nullptr;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&reader, &startup.hStdOutput, &inherit, 0)) throw std::runtime_error("no pipe");
        CloseHandle(reader);
    } else if (!streams.outputClosed) {
        // A path given by the test must exist already and is not cut short. Append access without
        // general write access puts each write at the file's end.
        startup.hStdOutput =
            streams.stdoutPath.empty()
                ? Inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS)
                : Inheritable(streams.stdoutPath, streams.stdoutAppends ? FILE_APPEND_DATA : GENERIC_WRITE, OPEN_EXISTING);
    }
    HANDLE error = nullptr;
    if (streams.errorOnOutput) {
        // A duplicate, not the same handle twice, because each of the three is closed separately
        // below.
        DuplicateHandle(GetCurrentProcess(), startup.hStdOutput, GetCurrentProcess(), &error, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
    } else if (!streams.stderrPath.empty()) {
        error = Inheritable(streams.stderrPath, streams.stderrAppends ? FILE_APPEND_DATA : GENERIC_WRITE, OPEN_EXISTING);
    } else {
        error = Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    }
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(Wide(command.front()).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        Wide(folder).c_str(), &startup, &process);
    // The program has its own copies by now. Ours must go, or the files would stay open in the
    // tests.
    for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (handle != nullptr) CloseHandle(handle);
    }
    if (!started) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // An exception code such as 0xC0000005 comes out as a negative number.
    return static_cast<int>(status);
}
#else
int Run(const std::vector<std::string>& command, const std::string& folder, const ProgramStreams& streams,
        const std::string& outPath, const std::string& errPath, long& peakKiB) {
    const pid_t child = ::fork();
    // The child must leave this branch by exec or _exit: returning would run the rest of the tests
    // twice, and exit would flush buffers copied from the parent.
    if (child == 0) {
        // Done first, so relative stream paths and a relative program path are taken from the
        // folder.
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        ::dup2(::open(streams.stdinPath.c_str(), O_RDONLY), 0);
        int pipeEnds[2];
        // Made in the child, so the parent holds neither end. The loop below closes the reading
        // end along with the other extra descriptors, which leaves a pipe nobody reads.
        if (streams.outputBrokenPipe && ::pipe(pipeEnds) == 0) {
            ::dup2(pipeEnds[1], 1);
        } else if (streams.stdoutPath.empty()) {
            ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        } else {
            ::dup2(::open(streams.stdoutPath.c_str(), O_WRONLY | (streams.stdoutAppends ? O_APPEND : 0)), 1);
        }
        // Comes after output is in place. The duplicate shares its file position, so the two
        // streams follow one another instead of overwriting.
        if (streams.errorOnOutput) {
            ::dup2(1, 2);
        } else if (!streams.stderrPath.empty()) {
            ::dup2(::open(streams.stderrPath.c_str(), O_WRONLY | (streams.stderrAppends ? O_APPEND : 0)), 2);
        } else {
            ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        }
        for (int fd = 3; fd < 64; ++fd) ::close(fd);
        // Closed last: an earlier open would have been given the free number 0 or 1, and errors
        // sent to the output keep their own descriptor.
        if (streams.inputClosed) ::close(0);
        if (streams.outputClosed) ::close(1);
        std::vector<char*> argv;
        // The pointers lead into the command's strings, which live until exec replaces the
        // process.
        for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
#ifndef TESSARY_TEST_EMULATOR
    peakKiB = usage.ru_maxrss;
#else
    (void)peakKiB;  // an emulator's peak would be its own
#endif
    // A program ended by a signal has no exit code and gives -1; one that could not be started
    // gives 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace

std::vector<std::string> ProgramCommand(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
#ifdef TESSARY_TEST_EMULATOR
    // The setting is split at white space, so an argument within it cannot contain a blank.
    std::istringstream emulator(TESSARY_TEST_EMULATOR);
    for (std::string word; emulator >> word;) command.push_back(word);
#endif
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

ProgramOutcome RunProgram(const std::vector<std::string>& command, const ProgramStreams& streams, const ScratchDir& dir) {
    const std::string outPath = dir.Path("stdout"), errPath = dir.Path("stderr");
    // Both files must exist for the reads below even when the streams go elsewhere, and text from
    // an earlier run in the same folder must not be taken for this one's.
    WriteBytes(outPath, "");
    WriteBytes(errPath, "");
    // Stays -1 where the peak is not measured.
    long peakKiB = -1;
    const int status = Run(command, Utf8(dir.Root()), streams, outPath, errPath, peakKiB);
    return {status, ReadBytes(outPath), ReadBytes(errPath), peakKiB};
}

ProgramOutcome RunProgram(const std::vector<std::string>& command, const std::string& stdinPath, const ScratchDir& dir) {
    ProgramStreams streams;
    streams.stdinPath = stdinPath;
    return RunProgram(command, streams, dir);
}

#ifdef _WIN32
PipedProgram::PipedProgram(const std::vector<std::string>& command, const ScratchDir& dir) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr, ourInput = nullptr, ourOutput = nullptr;
    if (!CreatePipe(&childInput, &ourInput, &inherit, 0) || !CreatePipe(&ourOutput, &childOutput, &inherit, 0)) {
        throw std::runtime_error("no pipe");
    }
    // Only the program's ends are inherited, and only they do not wait.
    SetHandleInformation(ourInput, HANDLE_FLAG_INHERIT, 0);
    // If the program inherited our writing end, it would hold its own input open and CloseInput
    // would not bring it to an end.
    SetHandleInformation(ourOutput, HANDLE_FLAG_INHERIT, 0);
    // The program's reads from an empty pipe, and its writes to a full one, return at once instead
    // of waiting.
    DWORD noWait = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (!SetNamedPipeHandleState(childInput, &noWait, nullptr, nullptr) ||
        !SetNamedPipeHandleState(childOutput, &noWait, nullptr, nullptr)) {
        throw std::runtime_error("the pipes cannot be set not to wait");
    }
    input_ = ourInput;
    output_ = ourOutput;
    std::wstring line;
    for (const auto& argument : command) line += (line.empty() ? L"" : L" ") + Quoted(Wide(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = Inheritable("NUL", GENERIC_WRITE, OPEN_EXISTING);
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(Wide(command.front()).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        Wide(Utf8(dir.Root())).c_str(), &startup, &process);
    // While this process held a copy of the program's output end, Read would wait on after the
    // program had finished.
    for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) CloseHandle(handle);
    if (!started) throw std::runtime_error("cannot start " + command.front());
    CloseHandle(process.hThread);
    process_ = process.hProcess;
}

PipedProgram::~PipedProgram() {
    // Input ends first, so a program that reads to the end can finish before Wait, which has no
    // time limit.
    CloseInput();
    CloseHandle(output_);
    if (process_ != nullptr) Wait();
}

// Waits while the pipe is full. False when the program no longer has its reading end open.
bool PipedProgram::Write(const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

void PipedProgram::CloseInput() {
    // The member is null after the first call, so the destructor may call this again.
    if (input_ != nullptr) CloseHandle(std::exchange(input_, nullptr));
}

// Waits for output and returns what is there, up to 1024 bytes, so a longer text takes several
// calls. Empty once the program's end is closed and the pipe is drained.
std::string PipedProgram::Read() {
    char block[1024];
    DWORD got = 0;
    if (!ReadFile(output_, block, sizeof block, &got, nullptr)) return {};
    return std::string(block, got);
}

int PipedProgram::Wait() {
    // The first call closes the handle, so the exit code can be had once; later calls give -1.
    if (process_ == nullptr) return -1;
    WaitForSingleObject(process_, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    CloseHandle(std::exchange(process_, nullptr));
    return static_cast<int>(status);
}
#endif

}  // namespace tessary::testing
