#include "textio/file_head.h"

#include <algorithm>

#include "textio/text_file.h"

namespace tessary {

std::optional<Bytes> ReadHead(const std::string& path, std::size_t limit, bool& complete,
                              std::optional<EInOutError>* failure) {
    complete = false;
    try {
        TextFile file;
        file.Bind(path);
        file.OpenRead();
        CheckIo();
        // Grown a piece at a time, so that a small file costs its own size, not the
        // limit's; one byte more than the limit tells whether that is all.
        constexpr std::size_t kPiece = 64 * 1024;
        Bytes head;
        for (;;) {
            const std::size_t held = head.size();
            head.resize(std::min(limit + 1, held + kPiece));
            const std::size_t got = file.ReadBlock(reinterpret_cast<unsigned char*>(head.data() + held), head.size() - held);
            CheckIo();
            head.resize(held + got);
            if (got == 0 || head.size() > limit) break;
        }
        complete = head.size() <= limit;
        head.resize(std::min(head.size(), limit));
        file.CloseText();
        CheckIo();
        return head;
    } catch (const EInOutError& error) {
        if (failure != nullptr) *failure = error;
        return std::nullopt;
    }
}

}  // namespace tessary
