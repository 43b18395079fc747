// Forgetting the pending I/O code of this thread without raising it, for tests
// that clean up after a failure they provoked. The product never forgets a code:
// it raises it (CheckIo).
#pragma once

#include "textio/text_file.h"

namespace tessary {

inline void DiscardPendingIo() noexcept { detail::pendingIoCode = 0; }

}  // namespace tessary
