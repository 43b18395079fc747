// ReadLine, SkipLine and ReadInteger, interleaved as the input decides, over a
// file of arbitrary bytes, against a model that reads the bytes directly.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_files.h"
#include "tests/support/pending_io.h"
#include "textio/conversions.h"
#include "textio/text_file.h"

namespace {

// The same reading rules over the whole file in memory: lines end at CR, LF or
// the end; byte 26 ends the file; tokens are runs of at most 32 bytes above 32.
class Model {
public:
    // With no byte 26, find gives npos, the largest size_t, so min picks the size; with "12\x1a3"
    // the end is 2 and the 3 is never read.
    explicit Model(const std::string& bytes) : bytes_(bytes), end_(std::min(bytes.find('\x1a'), bytes.size())) {}
    // Stops in front of the line end and leaves it there, so a second call gives an empty string
    // until SkipLine moves past it.
    std::string ReadLine() {
        const std::size_t start = at_;
        while (!AtEnd() && !IsLineEnd(Byte())) ++at_;
        return bytes_.substr(start, at_ - start);
    }
    void SkipLine() {
        while (!AtEnd() && !IsLineEnd(Byte())) ++at_;
        if (AtEnd()) return;
        const char ended = bytes_[at_++];
        // CR LF counts as one line end: from the start of "a\r\nb" the position goes to 3. LF CR
        // counts as two, and an LF behind byte 26 stays unread.
        if (ended == '\r' && !AtEnd() && Byte() == '\n') ++at_;
    }
    // Returns whether the token is a number. With only blanks left it gives 0 and accepts. CR and
    // LF are blanks here, so the search runs on across lines. A run of 40 digits is split: this
    // call takes 32, the next one the other 8.
    bool ReadInteger(std::int32_t& value) {
        value = 0;
        while (!AtEnd() && Byte() <= 32) ++at_;
        if (AtEnd()) return true;
        const std::size_t start = at_;
        while (!AtEnd() && Byte() > 32 && at_ - start < 32) ++at_;
        return tessary::ParseIntegerToken(std::string_view(bytes_).substr(start, at_ - start), value);
    }

private:
    bool AtEnd() const { return at_ >= end_; }
    // Where char is signed, bytes from 128 up would be negative without the cast and pass for
    // blanks in the comparisons with 32.
    unsigned char Byte() const { return static_cast<unsigned char>(bytes_[at_]); }
    static bool IsLineEnd(unsigned char byte) { return byte == '\r' || byte == '\n'; }
    // Held by reference, so the string must outlive the model.
    const std::string& bytes_;
    std::size_t end_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string operations = provider.ConsumeRandomLengthString(256);
    const std::string bytes = provider.ConsumeRemainingBytesAsString();
    const std::string path = fuzz::ScratchFile("read");
    fuzz::WriteFile(path, bytes);

    tessary::TextFile file;
    file.Bind(path);
    file.OpenRead();
    fuzz::Require(tessary::PendingIoCode() == 0, "opening failed");
    Model model(bytes);
    for (const char operation : operations) {
        switch (static_cast<unsigned char>(operation) % 3) {
            case 0:
                fuzz::Require(file.ReadLine() == model.ReadLine(), "ReadLine differs");
                break;
            case 1:
                file.SkipLine();
                model.SkipLine();
                break;
            case 2: {
                std::int32_t expected = 0;
                const bool accepted = model.ReadInteger(expected);
                const std::int32_t value = file.ReadInteger();
                const int code = tessary::PendingIoCode();
                // The code is already copied. Left pending, it would fail the check after the
                // switch, which expects each operation to end with none.
                tessary::DiscardPendingIo();
                // After a refusal only the code is compared, not the value returned.
                fuzz::Require(accepted ? code == 0 && value == expected : code == tessary::io_code::kInvalidNumericInput,
                              "ReadInteger differs");
                break;
            }
        }
        fuzz::Require(tessary::PendingIoCode() == 0, "a code is pending");
    }
    file.CloseText();
    fuzz::Require(tessary::PendingIoCode() == 0, "closing failed");
    return 0;
}
