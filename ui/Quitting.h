// Ending the program at once, as a quit while a run or a save waits does: exit
// code 0, what reached the output kept, the toolkit settings folder removed (the
// start-up registers that with AtQuitAtOnce). No thread can be stopped inside
// the system's open or read, so nothing waits for one: no destructor runs.
#pragma once

#include <functional>

void QuitAtOnce();
// What must still be done when the program ends at once; the last given is
// done first.
void AtQuitAtOnce(std::function<void()> work);

// The window tests put a recorder in its place, so that the test goes on; an
// empty function puts the real end back.
void ReplaceQuitAtOnce(std::function<void()> quit);
