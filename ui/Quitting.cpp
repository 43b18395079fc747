/*
 * Runs the registered work from newest to oldest and then exits, unless a replacement is set,
 * which runs instead of both.
 */
#include "ui/Quitting.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Built on first use, so that work can be registered even during static initialisation.
std::vector<std::function<void()>>& Work() {
    static std::vector<std::function<void()>> work;
    return work;
}

std::function<void()>& Replacement() {
    static std::function<void()> replacement;
    return replacement;
}

}  // namespace

void QuitAtOnce() {
    if (Replacement()) {
        Replacement()();
        return;
    }
    // Not every C library has quick_exit: the same, by hand.
    for (auto work = Work().rbegin(); work != Work().rend(); ++work) (*work)();
    std::_Exit(0);
}

void AtQuitAtOnce(std::function<void()> work) { Work().push_back(std::move(work)); }

void ReplaceQuitAtOnce(std::function<void()> quit) { Replacement() = std::move(quit); }
