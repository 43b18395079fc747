#include "ui/Quitting.h"

#include <cstdlib>
#include <utility>

namespace {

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
    std::quick_exit(0);
}

void ReplaceQuitAtOnce(std::function<void()> quit) { Replacement() = std::move(quit); }
