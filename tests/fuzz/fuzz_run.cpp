// A whole run over an arbitrary picture, matrix and comment count. A run that
// completes must have written a well-formed picture; one that fails must fail
// with one of the run's errors. A run that reads every sample finds another
// picture behind them exactly when the look through the file does.
#include <fuzzer/FuzzedDataProvider.h>

#include "engine/transformation.h"
#include "picture/header_check.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/support/output_check.h"
#include "tests/support/pending_io.h"
#include "textio/conversions.h"
#include "textio/text_file.h"

namespace {

class NullLog : public tessary::LogSink {
public:
    void Append(tessary::Bytes) override {}
};

// Inputs whose sizes ask for more work than a fuzz run should do (big grids,
// millions of header lines) are passed over: reads what the run would read first.
bool SmallEnough(const std::string& picture, const std::string& matrix, const std::string& count) {
    std::int32_t comments = 0;
    try {
        comments = tessary::TextToInteger(count);
    } catch (const tessary::EConvertError&) {
        return true;  // the run stops before reading anything
    }
    const std::int32_t headerLines = tessary::WrappingAdd(comments, 1);
    if (headerLines > 64) return false;
    tessary::TextFile file;
    file.Bind(picture);
    file.OpenRead();
    for (std::int32_t i = 0; i < headerLines; ++i) {
        file.ReadLine();
        file.SkipLine();
    }
    const std::int64_t width = file.ReadInteger(), height = file.ReadInteger();
    tessary::TextFile matrixFile;
    matrixFile.Bind(matrix);
    matrixFile.OpenRead();
    matrixFile.ReadLine();
    matrixFile.SkipLine();
    const std::int64_t columns = matrixFile.ReadInteger(), rows = matrixFile.ReadInteger();
    tessary::DiscardPendingIo();
    return (width <= 0 || height <= 0 || width * height <= 100000) && (height <= 100000) &&
           (columns <= 0 || rows <= 0 || columns * rows <= 10000) && rows <= 10000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::string count = provider.ConsumeRandomLengthString(12);
    const std::string matrixText = provider.ConsumeRandomLengthString(2048);
    const std::string pictureText = provider.ConsumeRemainingBytesAsString();
    const std::string input = fuzz::ScratchFile("in.ppm"), output = fuzz::ScratchFile("out.ppm"),
                      matrix = fuzz::ScratchFile("matrix.txt");
    fuzz::WriteFile(input, pictureText);
    fuzz::WriteFile(matrix, matrixText);
    if (!SmallEnough(input, matrix, count)) return -1;

    NullLog log;
    std::int32_t copied = -1;
    try {
        copied = tessary::TextToInteger(count);
    } catch (const tessary::EConvertError&) {
        // The run fails on the count before reading a sample.
    }
    const tessary::SamplesReadHook look = [&](tessary::TextFile& file) {
        const bool onTheRun = tessary::picture::MorePicturesBehindTheSamples(file, copied);
        fuzz::Require(tessary::PendingIoCode() == 0, "the look left a code pending");
        fuzz::Require(onTheRun == tessary::picture::PlainFileHoldsMorePictures(input, copied),
                      "the look on the run's reading differs from the look through the file");
    };
    try {
        tessary::RunTransformation(input, output, matrix, count, log, {}, {}, nullptr, nullptr, look);
        const std::string problem =
            tessary::testing::CheckRunOutput(fuzz::ReadFile(output), tessary::WrappingAdd(tessary::TextToInteger(count), 1));
        fuzz::Require(problem.empty(), problem.c_str());
    } catch (const tessary::Exception& error) {
        fuzz::Require(tessary::testing::IsRunFailureMessage(error.Message()), error.Message().c_str());
    }
    fuzz::Require(tessary::PendingIoCode() == 0, "a code is pending after the run");
    return 0;
}
