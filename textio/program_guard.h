// What tessary-cli and tessary-matrix share around their work: the standard
// streams made safe for the text layer's files, no exception let out, and the
// wording of their failures.
#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Where a program's messages go; none: standard error, through the text layer.
using ProgramMessages = void (*)(std::string_view text) noexcept;

// Makes the standard streams safe (SecureStandardStreams, IgnoreWriteSignals,
// UseStandardStreams) and runs `run`: whatever it lets escape is told as
// "program: message." and gives exit status 1.
int GuardedMain(std::string_view program, int argc, char** argv, int (*run)(int argc, char** argv),
                ProgramMessages tell = nullptr) noexcept;

// Wrong usage as both programs tell it: "program: reason.", the usage lines,
// and where to look for help.
std::string UsageFailureText(std::string_view program, std::string_view reason, std::string_view usage);

}  // namespace tessary
