// The look at a plain PPM picture's header before the classic run, on any bytes
// and any comment count: the whole file read through finds another picture
// behind the first exactly where the look at all of its bytes finds one, a look
// at only the start of them never finds one that is not there, and the head read
// through the text layer is the head read as the window reads it.
#include <cstdint>
#include <optional>
#include <string>

#include "picture/header_check.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/support/pending_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the comment count (none for auto) and where a head is cut.
    const int pick = data[0];
    const std::optional<std::int32_t> count = pick % 4 == 0 ? std::nullopt : std::optional<std::int32_t>(pick % 4 - 2);
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string path = fuzz::ScratchFile("header.ppm");
    fuzz::WriteFile(path, bytes);

    const tessary::picture::PlainHeader whole = tessary::picture::LookAtPlainHeader(bytes, true, count);
    if (whole.commentsCounted && !whole.firstLine) {
        const bool inFile = tessary::picture::PlainFileHoldsMorePictures(path, count.value_or(whole.commentLines));
        fuzz::Require(inFile == whole.morePictures, "the file read through and its bytes differ on a second picture");
    }
    const std::size_t cut = bytes.size() * static_cast<std::size_t>(pick >> 2) / 64;
    const tessary::picture::PlainHeader part = tessary::picture::LookAtPlainHeader(bytes.substr(0, cut), false, count);
    fuzz::Require(!part.morePictures || whole.morePictures, "a head finds a second picture the file does not hold");

    for (const std::size_t limit : {std::size_t{0}, cut, bytes.size(), bytes.size() + 1}) {
        bool complete = false, completeAsWindow = false;
        std::optional<tessary::EInOutError> failure;
        const auto head = tessary::picture::ReadHead(path, limit, complete, &failure);
        const auto asWindow = tessary::picture::ReadHead(path, limit, completeAsWindow);
        fuzz::Require(head && asWindow && *head == *asWindow && complete == completeAsWindow && !failure,
                      "the heads read through the text layer and as the window reads them differ");
    }
    tessary::DiscardPendingIo();
    return 0;
}
