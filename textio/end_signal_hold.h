// Holds the signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT; on
// Windows Ctrl+C, Ctrl+Break and the console's closing) while a file is
// rewritten in place, so that a run ended meanwhile leaves the old file or the
// whole new one, never a part.
//
// Holding is chosen over writing aside and renaming: a rename puts a new file
// where the old one was, which changes what hard links, symbolic links, FIFOs,
// devices, permissions and the Windows sharing checks see of it. Only signals
// whose action is to end the process are held: one that is ignored, or caught
// by a front end (CatchEndSignals), is left as it is. SIGKILL cannot be held.
#pragma once

namespace tessary {

// While one lives, a held signal that comes is noted and takes effect when the
// last one goes: the process then ends as that signal ends it (on POSIX, by the
// signal itself, with the system's default action). Any thread may make one;
// they nest.
class EndSignalHold {
public:
    EndSignalHold() noexcept;
    ~EndSignalHold();
    EndSignalHold(const EndSignalHold&) = delete;
    EndSignalHold& operator=(const EndSignalHold&) = delete;
};

}  // namespace tessary
