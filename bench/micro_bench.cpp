// Micro-benchmarks of the hot paths: reading sample tokens, a whole run's pixel
// work, and writing pixel lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <vector>

#include "engine/transformation.h"
#include "textio/detail/token_scan.h"
#include "textio/text_file.h"

namespace {

// Times the text layer and the whole transformation on generated files. Each benchmark writes its
// input, if it needs one, before the timed loop and removes its files after it, so the loop covers
// opening, work and closing but not the making of the data. The generators start from constant
// seeds, which keeps the figures comparable from run to run. The item and byte counts set after
// the loop turn times into rates and must follow any change to the sizes.
std::string ScratchPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("tessary-bench-") + name)).string();
}

// A plain picture of width × height pixels with varied samples, CR LF lines.
std::string MakePicture(int width, int height) {
    std::string text = "P3\r\n# bench\r\n" + std::to_string(width) + " " + std::to_string(height) + "\r\n255\r\n";
    unsigned state = 12345;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after short periods.
        const unsigned v = (state >> 16) & 255u;
        text += std::to_string(v) + " " + std::to_string(v / 2) + " " + std::to_string(255 - v);
        text += (i % 5 == 4) ? "\r\n" : " ";
    }
    return text;
}

// The temporary stream closes at the end of the statement, so the file is complete before a
// benchmark opens it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Drops the log, so that a whole run is timed without the cost of keeping one.
class NullLog : public tessary::LogSink {
public:
    void Append(tessary::Bytes) override {}
};

void BM_ReadInteger(benchmark::State& state) {
    const std::string path = ScratchPath("tokens.ppm");
    // Must match the 500 x 500 picture written below, as the reading loop counts by it.
    const int pixels = 250000;
    Write(path, MakePicture(500, 500));
    for (auto _ : state) {
        tessary::TextFile file;
        file.Bind(path);
        file.OpenRead();
        // Passes the P3 line and the comment line as text; the numbers start on the third line.
        file.ReadLine();
        file.SkipLine();
        file.ReadLine();
        file.SkipLine();
        std::int64_t sum = 0;
        // The three extra numbers are width, height and maxval, which the item count below leaves
        // out.
        for (int i = 0; i < 3 * pixels + 3; ++i) sum += file.ReadInteger();
        // Keeps the compiler from dropping the reads as unused.
        benchmark::DoNotOptimize(sum);
        file.CloseText();
    }
    state.SetItemsProcessed(state.iterations() * 3 * pixels);
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadInteger)->Unit(benchmark::kMillisecond);

// A colour photo's samples as plain text: each channel wanders in small steps
// over 0 to 228, so that 56 % of the samples have three digits, the rest mostly
// two; single blanks, CR LF after every fifth pixel.
std::string MakePhotoText(int width, int height) {
    std::string text = "P3\r\n" + std::to_string(width) + " " + std::to_string(height) + "\r\n255\r\n";
    unsigned state = 2024;
    int channels[3] = {40, 120, 200};
    for (int i = 0; i < width * height; ++i) {
        for (int c = 0; c < 3; ++c) {
            state = state * 1103515245u + 12345u;
            // A step of -12 to 12 from the channel's last value.
            int v = channels[c] + static_cast<int>((state >> 16) % 25) - 12;
            // Reflects at both ends instead of clamping, so values don't pile up there: -5 becomes
            // 5, and 235 becomes 221.
            if (v < 0) v = -v;
            if (v > 228) v = 456 - v;
            channels[c] = v;
            text += std::to_string(v);
            text += c < 2 ? " " : (i % 5 == 4) ? "\r\n" : " ";
        }
    }
    return text;
}

// ReadByteTriples over a photo in memory-backed storage, as the classic run
// reads it; the argument is the scanner (1 portable, 2 bit deposit, 3 vector).
void BM_ReadByteTriples(benchmark::State& state) {
    // Chosen before any file is made, so a scanner this machine lacks is reported as skipped with
    // nothing to clean up.
    if (!tessary::detail::UseTripleScanner(static_cast<tessary::detail::TripleScanner>(state.range(0)))) {
        state.SkipWithError("that scanner does not run here");
        return;
    }
    const std::string path =
        std::filesystem::exists("/dev/shm") ? "/dev/shm/tessary-bench-photo.ppm" : ScratchPath("photo.ppm");
    const int width = 1000, height = 1000;
    const std::string text = MakePhotoText(width, height);
    Write(path, text);
    std::vector<std::uint8_t> firsts(static_cast<std::size_t>(width) * height);
    const auto groups = static_cast<std::int64_t>(firsts.size());
    for (auto _ : state) {
        tessary::TextFile file;
        file.Bind(path);
        file.OpenRead();
        // Three header lines here, as this picture has no comment line; the samples start on the
        // fourth.
        for (int line = 0; line < 3; ++line) {
            file.ReadLine();
            file.SkipLine();
        }
        for (std::int64_t i = 0; i < groups;) {
            // May take fewer triples than asked for, so i advances by what it returns.
            i += file.ReadByteTriples(firsts.data() + i, groups - i);
            if (i == groups) break;
            // Reads one triple token by token where the scanner stopped, keeping its first sample
            // and dropping the other two. This moves i on by one even after a return of 0, so the
            // loop can't stall.
            firsts[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(file.ReadInteger());
            file.ReadInteger();
            file.ReadInteger();
        }
        benchmark::DoNotOptimize(firsts.data());
        file.CloseText();
    }
    // The choice of scanner outlives this function, so it is set back for the benchmarks that run
    // afterwards.
    tessary::detail::UseTripleScanner(tessary::detail::TripleScanner::Fastest);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetItemsProcessed(state.iterations() * groups);
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadByteTriples)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_WritePixelLines(benchmark::State& state) {
    const std::string path = ScratchPath("lines.ppm");
    const std::string line = "255 255 255 0 0 0 255 255 255 0 0 0 255 255 255 0 0 0 ";
    const int lines = 100000;
    for (auto _ : state) {
        tessary::TextFile file;
        file.Bind(path);
        file.OpenWrite();
        for (int i = 0; i < lines; ++i) {
            file.WriteText(line);
            file.WriteLineEnd();
        }
        file.CloseText();
    }
    // The 2 stands for CR LF: 54 characters and the line end make 56 bytes a line, 5.6 million an
    // iteration.
    state.SetBytesProcessed(state.iterations() * lines * static_cast<std::int64_t>(line.size() + 2));
    std::remove(path.c_str());
}
BENCHMARK(BM_WritePixelLines)->Unit(benchmark::kMillisecond);

void BM_WholeRun(benchmark::State& state) {
    const std::string input = ScratchPath("run-in.ppm"), output = ScratchPath("run-out.ppm"),
                      matrix = ScratchPath("run-matrix.txt");
    const int side = static_cast<int>(state.range(0));
    Write(input, MakePicture(side, side));
    // The same form as a matrix file: title, size, then the entries, here 0 to 15.
    Write(matrix, "Bayer\r\n4 4\r\n0 8 2 10\r\n12 4 14 6\r\n3 11 1 9\r\n15 7 13 5\r\n");
    NullLog log;
    for (auto _ : state) tessary::RunTransformation(input, output, matrix, "1", log);
    // Counted in pixels, so the rates for sides 500 and 1000 can be compared directly.
    state.SetItemsProcessed(state.iterations() * side * side);
    for (const auto& path : {input, output, matrix}) std::remove(path.c_str());
}
BENCHMARK(BM_WholeRun)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it stands outside the unnamed namespace; the registrations above have run by
// the time main starts.
BENCHMARK_MAIN();
