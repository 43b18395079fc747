#include "textio/program_guard.h"

#include <exception>
#include <new>

#include "textio/process_setup.h"
#include "textio/text_file.h"

namespace tessary {
namespace {

void ToStandardError(std::string_view text) noexcept { WriteToStandardStream(StandardStream::Error, text); }

// Writes the message in pieces, which takes no memory of its own.
void TellUnhandled(ProgramMessages tell, std::string_view program, std::string_view message) noexcept {
    tell(program);
    tell(": ");
    tell(message);
    if (NeedsPeriod(message)) tell(".");
    tell("\n");
}

}  // namespace

int GuardedMain(std::string_view program, int argc, char** argv, int (*run)(int argc, char** argv),
                ProgramMessages tell) noexcept {
    // No file of the run may take the number of a closed standard stream.
    SecureStandardStreams();
    IgnoreWriteSignals();
    // Also makes the C streams carry bytes unchanged on every system.
    UseStandardStreams(true);
    if (tell == nullptr) tell = ToStandardError;
    try {
        try {
            return run(argc, argv);
        } catch (const std::bad_alloc&) {
            // The text layer's own error, made at start-up.
            RaiseOutOfMemory();
        }
    } catch (const Exception& error) {
        TellUnhandled(tell, program, error.Message());
    } catch (const std::exception& error) {
        TellUnhandled(tell, program, error.what());
    } catch (...) {
        TellUnhandled(tell, program, "unknown failure");
    }
    return 1;
}

std::string UsageFailureText(std::string_view program, std::string_view reason, std::string_view usage) {
    std::string text(program);
    text += ": ";
    text += reason;
    text += reason.ends_with('.') ? "\n" : ".\n";
    text += usage;
    text += "Try '";
    text += program;
    text += " --help'.\n";
    return text;
}

}  // namespace tessary
