#include "matrixgen/matrix_check.h"

#include <algorithm>

#include "engine/threshold_matrix.h"
#include "textio/conversions.h"
#include "textio/text_file.h"

namespace tessary::matrixgen {
namespace {

constexpr char kEndMarker = 26;
// Thresholds are listed for a matrix up to this many entries; a larger one is
// checked entry by entry as it is read.
constexpr std::int64_t kListedEntries = 1 << 20;

// The text layer's reading rules over bytes in memory, counting lines.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::string_view Line() {
        const std::size_t start = position_;
        while (!AtEnd() && bytes_[position_] != '\r' && bytes_[position_] != '\n') ++position_;
        return bytes_.substr(start, position_ - start);
    }
    void SkipLine() {
        Line();
        if (AtEnd()) return;
        if (bytes_[position_++] == '\r' && !AtEnd() && bytes_[position_] == '\n') ++position_;
        ++line_;
    }
    // The next token (at most 32 bytes), empty at the end of the file; `line` is where it starts.
    std::string_view Token(int& line) {
        while (!AtEnd() && static_cast<unsigned char>(bytes_[position_]) <= 32) {
            const char byte = bytes_[position_++];
            if (byte == '\n' || (byte == '\r' && (AtEnd() || bytes_[position_] != '\n'))) ++line_;
        }
        line = line_;
        const std::size_t start = position_;
        while (position_ - start < 32 && !AtEnd() && static_cast<unsigned char>(bytes_[position_]) > 32) ++position_;
        return bytes_.substr(start, position_ - start);
    }
    // The whole line the reader is in.
    std::string_view CurrentLine() const {
        std::size_t start = position_, end = position_;
        while (start > 0 && bytes_[start - 1] != '\r' && bytes_[start - 1] != '\n') --start;
        while (end < bytes_.size() && bytes_[end] != '\r' && bytes_[end] != '\n' && bytes_[end] != kEndMarker) ++end;
        return bytes_.substr(start, end - start);
    }

private:
    bool AtEnd() const { return position_ >= bytes_.size() || bytes_[position_] == kEndMarker; }

    std::string_view bytes_;
    std::size_t position_ = 0;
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
    const std::string_view token = reader.Token(line);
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

void CheckRange(MatrixFindings& result, std::int64_t count, bool complete) {
    const std::string n = std::to_string(count);
    const std::string advice = "; entries should run from 1 to " + n + " (width x height)";
    std::int64_t above = 0, below = 0;
    std::int32_t largest = result.entries.front(), smallest = result.entries.front();
    for (const std::int32_t entry : result.entries) {
        largest = std::max(largest, entry);
        smallest = std::min(smallest, entry);
        if (entry > count) ++above;
        if (entry < 1) ++below;
    }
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

MatrixFindings CheckMatrixFile(std::string_view bytes) {
    MatrixFindings result;
    Reader reader(bytes);
    result.title = Bytes(reader.Line());
    reader.SkipLine();
    bool ended = false;
    int sizeLine = 0, line = 0;
    const std::optional<std::int32_t> width = Number(reader, "the width", result, ended, sizeLine);
    if (!width) return result;
    const std::string_view sizeText = reader.CurrentLine();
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
    std::int64_t read = 0;
    for (; read < count && !ended; ++read) {
        const std::optional<std::int32_t> entry = Number(reader, "an entry", result, ended, line);
        if (!entry) return result;
        if (ended) break;
        if (count <= kListedEntries) result.entries.push_back(*entry);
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
    if (count > kListedEntries) return result;
    if (!result.entries.empty()) CheckRange(result, count, read == count);
    // What the run reads for the missing ones.
    result.entries.resize(static_cast<std::size_t>(count), 0);
    for (const std::int32_t entry : result.entries) {
        try {
            result.thresholds.push_back(ScaleEntry(entry, static_cast<std::int32_t>(count + 1)));
        } catch (const Exception& error) {
            result.thresholds.clear();
            result.findings.push_back("entry " + std::to_string(entry) + " is too large to scale: the run fails with " +
                                      Quoted(error.Message()));
            break;
        }
    }
    return result;
}

}  // namespace tessary::matrixgen
