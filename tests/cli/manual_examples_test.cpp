// The manual page's examples, run as they stand: each tessary-cli line of its
// EXAMPLES, in a folder that holds the files they name, with the commands
// around tessary-cli (a cd to the installed examples, a converter piping in)
// stood in for by that folder and a picture on standard input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

#ifdef TESSARY_TEST_MAKES_PNG_AND_JPEG
#include <turbojpeg.h>
#endif

namespace tessary {
namespace {

// The lines between .EX and .EE of the EXAMPLES section, "\-" read as "-".
std::vector<std::string> ExampleLines(const std::string& manual) {
    std::vector<std::string> lines;
    std::istringstream text(manual);
    bool inExamples = false, inExample = false;
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with(".SH")) inExamples = line == ".SH EXAMPLES";
        if (!inExamples) continue;
        if (line == ".EX" || line == ".EE") {
            inExample = line == ".EX";
            continue;
        }
        if (!inExample) continue;
        for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

TEST(ManualExamplesTest, EveryTessaryCliExampleRuns) {
    testing::ScratchDir dir;
    const std::string sample = testing::ReadBytes(std::string(TESSARY_EXAMPLES) + "/sample.ppm");
    testing::WriteBytes(dir.Path("sample.ppm"), sample);
    bool haveJpeg = false;
#ifdef TESSARY_TEST_MAKES_PNG_AND_JPEG
    if (picture::CanRead(picture::Format::Jpeg)) {
        const std::string pixels(32 * 16 * 3, '\x80');
        tjhandle handle = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(handle, reinterpret_cast<const unsigned char*>(pixels.data()), 32, 0, 16, TJPF_RGB, &jpeg,
                              &size, TJSAMP_420, 90, 0),
                  0);
        testing::WriteBytes(dir.Path("photo.jpg"), std::string(reinterpret_cast<const char*>(jpeg), size));
        tjFree(jpeg);
        tjDestroy(handle);
        haveJpeg = true;
    }
#endif
    int ran = 0;
    for (const std::string& line : ExampleLines(testing::ReadBytes(TESSARY_CLI_MANUAL))) {
        const std::size_t at = line.find("tessary-cli");
        if (at == std::string::npos) continue;
        SCOPED_TRACE(line);
        testing::ProgramStreams streams;
        // What pipes in is a picture; what is sent on is kept in that file.
        if (line.find('|') != std::string::npos && line.find('|') < at) streams.stdinPath = dir.Path("sample.ppm");
        std::string command = line.substr(at);
        std::string sentTo;
        if (const std::size_t into = command.find('>'); into != std::string::npos) {
            sentTo = Words(command.substr(into + 1)).at(0);
            // As the shell makes it.
            testing::WriteBytes(dir.Path(sentTo), "");
            streams.stdoutPath = dir.Path(sentTo);
            command.resize(into);
        }
        std::vector<std::string> arguments = Words(command);
        arguments.erase(arguments.begin());
        for (std::string& argument : arguments) {
            if (argument.starts_with("~/")) argument = dir.Path(argument.substr(2));
        }
        if (!haveJpeg && command.find(".jpg") != std::string::npos) continue;
        const testing::ProgramOutcome outcome =
            testing::RunProgram(testing::ProgramCommand(TESSARY_CLI, arguments), streams, dir);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // The picture is there: OUTPUT, or what standard output was sent to.
        std::string output = sentTo.empty() ? arguments[arguments.size() - 2] : dir.Path(sentTo);
        if (!sentTo.empty() || output.find('/') != std::string::npos) {
            EXPECT_FALSE(testing::ReadBytes(output).empty()) << output;
        } else {
            EXPECT_FALSE(testing::ReadBytes(dir.Path(output)).empty()) << output;
        }
        ++ran;
    }
    EXPECT_GE(ran, 2);
}

}  // namespace
}  // namespace tessary
