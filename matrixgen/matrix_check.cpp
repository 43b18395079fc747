#include "matrixgen/matrix_check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/threshold_matrix.h"
#include "textio/conversions.h"
#include "textio/text_file.h"

namespace tessary::matrixgen {
namespace {

// Thresholds are listed for a matrix up to this many entries; a larger one is
// checked entry by entry as it is read, with the same findings.
constexpr std::int64_t kListedEntries = 1 << 20;
// The title is kept up to this long: it is shown, and a line without an end
// (the null device, say) must not fill the memory.
constexpr std::size_t kKeptTitle = 64 * 1024;

// The text layer's reading rules over the bytes as they come, counting lines:
// a file of any size is read in bounded memory.
class Reader {
public:
    explicit Reader(const MatrixBytes& read) : read_(read) {}

    // The line up to its end, which stays unread; only its first `keep` bytes are kept.
    Bytes Line(std::size_t keep) {
        Bytes line;
        for (int byte = Peek(); byte >= 0 && byte != '\r' && byte != '\n'; byte = Peek()) {
            if (line.size() < keep) line.push_back(static_cast<char>(byte));
            Advance();
        }
        return line;
    }
    void SkipLine() {
        Line(0);
        if (Peek() >= 0) Advance();
    }
    // The next token (at most 32 bytes), empty at the end of the file; `line` is where it starts.
    std::string Token(int& line) {
        for (int byte = Peek(); byte >= 0 && byte <= 32; byte = Peek()) Advance();
        line = line_;
        std::string token;
        for (int byte = Peek(); token.size() < 32 && byte > 32; byte = Peek()) {
            token.push_back(static_cast<char>(byte));
            Advance();
        }
        return token;
    }
    // The start of the line the reader is in, what an excerpt of it shows: the
    // bytes read of it and those that follow up to its end.
    std::string CurrentLine() {
        std::string line = lineSoFar_;
        Fill(kShownBytes);
        for (std::size_t at = position_; line.size() < kShownBytes && at < fill_; ++at) {
            const char byte = buffer_[at];
            if (byte == '\r' || byte == '\n' || byte == kEndMarker) break;
            line.push_back(byte);
        }
        return line;
    }

private:
    // One more than an excerpt shows, so that it knows to add "...".
    static constexpr std::size_t kShownBytes = 25;
    static constexpr std::size_t kBufferSize = 64 * 1024;

    // The next byte, -1 at the end of the file or at its end marker.
    int Peek() {
        if (position_ == fill_ && !Fill(1)) return -1;
        const auto byte = static_cast<unsigned char>(buffer_[position_]);
        return byte == kEndMarker ? -1 : byte;
    }
    // Moves past the byte Peek gave; a CR LF counts as one line end.
    void Advance() {
        const char byte = buffer_[position_++];
        if (byte == '\n' || byte == '\r') {
            lineSoFar_.clear();
            if (byte == '\n' || Peek() != '\n') ++line_;
        } else if (lineSoFar_.size() < kShownBytes) {
            lineSoFar_.push_back(byte);
        }
    }
    // At least `count` unread bytes in the buffer, fewer only at the end.
    bool Fill(std::size_t count) {
        if (fill_ - position_ >= count) return true;
        std::memmove(buffer_.get(), buffer_.get() + position_, fill_ - position_);
        fill_ -= position_;
        position_ = 0;
        while (!ended_ && fill_ < count) {
            const std::size_t got = read_(buffer_.get() + fill_, kBufferSize - fill_);
            if (got == 0) ended_ = true;
            fill_ += got;
        }
        return fill_ >= count;
    }

    const MatrixBytes& read_;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize);
    std::size_t position_ = 0;
    std::size_t fill_ = 0;
    bool ended_ = false;
    std::string lineSoFar_;
    int line_ = 1;
};

// A short printable excerpt of the bytes, for a message.
std::string Shown(std::string_view text) {
    std::string shown;
    for (const char byte : text.substr(0, 24)) shown.push_back(byte >= 32 && byte < 127 ? byte : '?');
    if (text.size() > 24) shown += "...";
    return "'" + shown + "'";
}

std::string Quoted(const Bytes& message) { return "\"" + message + "\""; }

bool OnlyNumbers(std::string_view line) {
    bool any = false;
    std::size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && static_cast<unsigned char>(line[position]) <= 32) ++position;
        const std::size_t start = position;
        while (position < line.size() && static_cast<unsigned char>(line[position]) > 32) ++position;
        if (position == start) break;
        std::int32_t value = 0;
        if (!ParseIntegerToken(line.substr(start, position - start), value)) return false;
        any = true;
    }
    return any;
}

std::string Entries(std::int64_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }
// The verb after Entries(count).
const char* Give(std::int64_t count) { return count == 1 ? " gives" : " give"; }

// The next number as the run reads it; none, with a finding, where the run fails.
std::optional<std::int32_t> Number(Reader& reader, const char* expected, MatrixFindings& result, bool& ended,
                                   int& line) {
    const std::string token = reader.Token(line);
    if (token.empty()) {
        ended = true;
        return 0;
    }
    std::int32_t value = 0;
    if (ParseIntegerToken(token, value)) return value;
    const Bytes failure = Quoted(IoErrorMessage(io_code::kInvalidNumericInput));
    if (token.front() == '#') {
        result.findings.push_back("line " + std::to_string(line) + " starts with '#' where " + expected +
                                  " is expected: a matrix file has no comment lines, and the run fails with " + failure);
    } else {
        result.findings.push_back("line " + std::to_string(line) + ": " + Shown(token) + " is no number, where " +
                                  expected + " is expected: the run fails with " + failure);
    }
    return std::nullopt;
}

// What the range checks need of the entries read, gathered as they are read.
struct EntryRange {
    bool any = false;
    std::int64_t above = 0, below = 0;
    std::int32_t largest = 0, smallest = 0;

    void Add(std::int32_t entry, std::int64_t count) {
        largest = any ? std::max(largest, entry) : entry;
        smallest = any ? std::min(smallest, entry) : entry;
        any = true;
        if (entry > count) ++above;
        if (entry < 1) ++below;
    }
};

void CheckRange(MatrixFindings& result, const EntryRange& range, std::int64_t count, bool complete) {
    const std::string n = std::to_string(count);
    const std::string advice = "; entries should run from 1 to " + n + " (width x height)";
    const std::int64_t above = range.above, below = range.below;
    const std::int32_t largest = range.largest, smallest = range.smallest;
    // The run fails on an entry too large to scale; that has a finding of its own.
    const auto threshold = [&](std::int32_t entry) -> std::optional<std::int32_t> {
        try {
            return ScaleEntry(entry, static_cast<std::int32_t>(count + 1));
        } catch (const Exception&) {
            return std::nullopt;
        }
    };
    const auto upTo = [&](const char* words, std::int32_t entry) {
        const std::optional<std::int32_t> t = threshold(entry);
        return t ? std::string(words) + std::to_string(*t) : std::string();
    };
    if (above > 0) {
        result.findings.push_back(Entries(above) + " above " + n + " (the largest " + std::to_string(largest) + ")" +
                                  Give(above) + " thresholds of 255 and more" + upTo(", up to ", largest) +
                                  ", which no sample can ever pass: those cells stay black" + advice);
    }
    if (below > 0) {
        const bool negative = threshold(smallest).value_or(-1) < 0;
        result.findings.push_back(
            Entries(below) + " below 1 (the smallest " + std::to_string(smallest) + ")" + Give(below) +
            " thresholds of 0 and less" +
            (negative ? upTo(", down to ", smallest) + ", which every sample passes: those cells are always white"
                      : ", which every sample above 0 passes: those cells are white for every grey but black") +
            advice);
    }
    // One entry in every cell is one threshold, a plain one put where it is wanted.
    if (above > 0 || below > 0 || count < 2 || !complete || largest == smallest) return;
    // Inside 1 to n, but crowded into one half: half the greys come out flat.
    if (largest <= count / 2) {
        const std::string top = std::to_string(*threshold(largest));
        result.findings.push_back("the entries reach only " + std::to_string(largest) + " of " + n +
                                  ": the thresholds stop at " + top + ", so every grey above " + top +
                                  " turns white" + advice);
    } else if (smallest > count / 2 + 1) {
        const std::string bottom = std::to_string(*threshold(smallest));
        result.findings.push_back("the entries start at " + std::to_string(smallest) + " of " + n +
                                  ": the thresholds start at " + bottom + ", so every grey up to " + bottom +
                                  " turns black" + advice);
    }
}

}  // namespace

MatrixFindings CheckMatrixFile(const MatrixBytes& bytes) {
    MatrixFindings result;
    Reader reader(bytes);
    result.title = reader.Line(kKeptTitle);
    reader.SkipLine();
    bool ended = false;
    int sizeLine = 0, line = 0;
    const std::optional<std::int32_t> width = Number(reader, "the width", result, ended, sizeLine);
    if (!width) return result;
    const std::string sizeText = reader.CurrentLine();
    const std::optional<std::int32_t> height = Number(reader, "the height", result, ended, line);
    if (!height) return result;
    result.width = *width;
    result.height = *height;
    const std::string size = std::to_string(result.width) + " x " + std::to_string(result.height);
    if (OnlyNumbers(result.title)) {
        result.findings.push_back("line 1 " + Shown(result.title) +
                                  " holds only numbers, but the first line of a matrix file is its title: the size is "
                                  "read from line " + std::to_string(sizeLine) + " " + Shown(sizeText) +
                                  ", as " + size + "; put a title line first");
    }
    reader.SkipLine();

    std::int64_t count = 0;
    try {
        count = GridEntryCount(result.width, result.height);
    } catch (const EOutOfMemory& error) {
        result.findings.push_back("the size " + size + " is too large: the run fails with " + Quoted(error.Message()));
        return result;
    }
    if (count == 0) {
        // A file that ends before its size always comes here: a missing number reads as 0.
        result.findings.push_back((ended ? "the file ends before the width and the height, so the size reads as " : "the size ") +
                                  size + ", which holds no entries: a run on a picture with pixels fails with " +
                                  Quoted(EDivByZero().Message()));
        return result;
    }
    const bool listed = count <= kListedEntries;
    EntryRange range;
    // The first entry in the file's order that the run cannot scale; entries of
    // a larger magnitude than one that scales are the only ones tried.
    std::optional<std::int32_t> unscaled;
    std::int64_t scaledMagnitude = 0;
    std::int64_t read = 0;
    for (; read < count && !ended; ++read) {
        const std::optional<std::int32_t> entry = Number(reader, "an entry", result, ended, line);
        if (!entry) return result;
        if (ended) break;
        range.Add(*entry, count);
        if (listed) {
            result.entries.push_back(*entry);
        } else if (const std::int64_t magnitude = std::abs(std::int64_t{*entry}); !unscaled && magnitude > scaledMagnitude) {
            try {
                ScaleEntry(*entry, static_cast<std::int32_t>(count + 1));
                scaledMagnitude = magnitude;
            } catch (const Exception&) {
                unscaled = *entry;
            }
        }
    }
    if (read < count) {
        result.findings.push_back("the file ends after " + Entries(read) + " of " + size + " = " +
                                  std::to_string(count) + ": the " + std::to_string(count - read) +
                                  " missing read as 0 (threshold 0: white for every grey but black)");
    }
    std::int64_t extra = 0;
    while (!reader.Token(line).empty()) ++extra;
    if (extra > 0) {
        result.findings.push_back(std::to_string(extra) + (extra == 1 ? " more number follows" : " more numbers follow") +
                                  " the " + std::to_string(count) + " entries of " + size +
                                  ", which the run does not read; is the size line right?");
    }
    if (range.any) CheckRange(result, range, count, read == count);
    const auto tooLarge = [&](std::int32_t entry, const Exception& error) {
        result.findings.push_back("entry " + std::to_string(entry) + " is too large to scale: the run fails with " +
                                  Quoted(error.Message()));
    };
    if (!listed) {
        if (unscaled) {
            try {
                ScaleEntry(*unscaled, static_cast<std::int32_t>(count + 1));
            } catch (const Exception& error) {
                tooLarge(*unscaled, error);
            }
        }
        return result;
    }
    // What the run reads for the missing ones.
    result.entries.resize(static_cast<std::size_t>(count), 0);
    for (const std::int32_t entry : result.entries) {
        try {
            result.thresholds.push_back(ScaleEntry(entry, static_cast<std::int32_t>(count + 1)));
        } catch (const Exception& error) {
            result.thresholds.clear();
            tooLarge(entry, error);
            break;
        }
    }
    return result;
}

MatrixFindings CheckMatrixFile(std::string_view bytes) {
    const MatrixBytes read = [&bytes](char* target, std::size_t count) {
        const std::size_t taken = std::min(count, bytes.size());
        std::memcpy(target, bytes.data(), taken);
        bytes.remove_prefix(taken);
        return taken;
    };
    return CheckMatrixFile(read);
}

MatrixFindings CheckMatrixFileNamed(const std::string& path) {
    TextFile file;
    file.Bind(path);
    file.OpenRead();
    CheckIo();
    const MatrixBytes read = [&file](char* target, std::size_t count) {
        const std::size_t got = file.ReadBlock(reinterpret_cast<unsigned char*>(target), count);
        CheckIo();
        return got;
    };
    MatrixFindings result = CheckMatrixFile(read);
    file.CloseText();
    CheckIo();
    return result;
}

}  // namespace tessary::matrixgen
