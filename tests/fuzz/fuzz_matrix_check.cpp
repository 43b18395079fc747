// The check of matrix files against the run's own reading of the same bytes:
// the same title, size, entries and thresholds where the run gets that far, and
// a finding that names the run's failure where it stops; and the same check
// whether the bytes come in pieces or from the file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/threshold_matrix.h"
#include "matrixgen/matrix_check.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/support/pending_io.h"
#include "textio/text_file.h"

namespace {

class NullLog : public tessary::LogSink {
public:
    void Append(tessary::Bytes) override {}
};

bool Mentions(const tessary::matrixgen::MatrixFindings& result, const tessary::Bytes& message) {
    for (const std::string& finding : result.findings) {
        if (finding.find("\"" + message + "\"") != std::string::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::ScratchFile("matrix.txt");
    fuzz::WriteFile(path, bytes);
    const tessary::matrixgen::MatrixFindings result = tessary::matrixgen::CheckMatrixFile(bytes);
    // Read as it comes, in pieces of any size, or from the file: the same check.
    std::size_t at = 0;
    const std::size_t piece = 1 + size % 13;
    const tessary::matrixgen::MatrixBytes pieces = [&](char* target, std::size_t count) {
        const std::size_t taken = std::min({count, piece, bytes.size() - at});
        bytes.copy(target, taken, at);
        at += taken;
        return taken;
    };
    for (const auto& again : {tessary::matrixgen::CheckMatrixFile(pieces), tessary::matrixgen::CheckMatrixFileNamed(path)}) {
        fuzz::Require(again.title == result.title && again.width == result.width && again.height == result.height &&
                          again.entries == result.entries && again.thresholds == result.thresholds &&
                          again.findings == result.findings,
                      "the check differs read in pieces or from the file");
    }

    tessary::TextFile file;
    file.Bind(path);
    file.OpenRead();
    NullLog log;
    try {
        const tessary::Bytes title = tessary::ReadMatrixTitle(file, log);
        fuzz::Require(title == result.title, "another title");
        // Grids the run would take long to read (or to log: a row without
        // entries is still an empty line) are left to the check alone.
        if (result.height > 100000 || static_cast<std::int64_t>(result.width) * result.height > 100000) return -1;
        tessary::ThresholdMatrix matrix = tessary::ReadThresholdMatrix(file, log);
        fuzz::Require(matrix.width == result.width && matrix.height == result.height, "another size");
        const std::int64_t count = tessary::GridEntryCount(matrix.width, matrix.height);
        const std::int32_t* entries = matrix.entries.As<std::int32_t>();
        fuzz::Require(result.entries == std::vector<std::int32_t>(entries, entries + count), "other entries");
        if (count == 0) fuzz::Require(!result.findings.empty(), "no finding for a matrix without entries");
        tessary::ScaleThresholdMatrix(matrix, log);
        fuzz::Require(result.thresholds == std::vector<std::int32_t>(entries, entries + count), "other thresholds");
    } catch (const tessary::Exception& error) {
        fuzz::Require(Mentions(result, error.Message()), error.Message().c_str());
    }
    file.CloseText();
    tessary::DiscardPendingIo();
    return 0;
}
