/*
 * A switch maps numbers to string literals, so callers free nothing.
 */
#include "ui/LogoStrs.h"

namespace LogoStrs {

const char* Entry(int id) {
    switch (id) {
        case kOverwriteQuestion: return "OK to overwrite %s";
        default: return "";
    }
}

}  // namespace LogoStrs
