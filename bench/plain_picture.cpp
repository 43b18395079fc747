// Rewrites an 8-bit raw PPM (P6, as netpbm's pamscale writes it) as the plain PPM
// (P3) the benchmark reads: CR LF line ends, one comment line, lines of at most 70
// characters as netpbm and ImageMagick break them. "colour" keeps the samples;
// "grey" writes each pixel's luma squared onto 0-255 three times, which darkens
// a photo so that one-, two- and three-digit samples all come in numbers: the
// parser's cost follows the mix of token lengths, not the pixel count alone.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The next header number of a raw PPM, past white space and comments; -1 if none.
long HeaderNumber(std::FILE* in) {
    int c = std::fgetc(in);
    while (c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (c == '#')
            while (c != '\n' && c != EOF) c = std::fgetc(in);
        c = std::fgetc(in);
    }
    if (c < '0' || c > '9') return -1;
    long value = 0;
    while (c >= '0' && c <= '9' && value < 1000000) {
        value = value * 10 + (c - '0');
        c = std::fgetc(in);
    }
    return value;  // the one white-space byte after it is consumed with it
}

}  // namespace

int main(int argc, char** argv) {
    const bool grey = argc == 4 && std::strcmp(argv[1], "grey") == 0;
    if (argc != 4 || (!grey && std::strcmp(argv[1], "colour") != 0)) {
        std::fputs("usage: plain_picture colour|grey INPUT.ppm OUTPUT.ppm\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[2], "rb");
    if (in == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    char magic[2] = {};
    const bool raw = std::fread(magic, 1, 2, in) == 2 && magic[0] == 'P' && magic[1] == '6';
    const long width = raw ? HeaderNumber(in) : -1, height = raw ? HeaderNumber(in) : -1;
    const long maxval = raw ? HeaderNumber(in) : -1;
    if (width <= 0 || height <= 0 || maxval != 255) {
        std::fprintf(stderr, "%s: not an 8-bit raw PPM\n", argv[2]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    std::fprintf(out, "P3\r\n# benchmark picture, %s\r\n%ld %ld\r\n255\r\n", grey ? "grey" : "colour", width, height);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    std::string text, line;
    const auto put = [&](unsigned value) {
        const std::string token = std::to_string(value);
        if (!line.empty() && line.size() + 1 + token.size() > 70) {
            text += line;
            text += "\r\n";
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += token;
    };
    for (long y = 0; y < height; ++y) {
        if (std::fread(row.data(), 1, row.size(), in) != row.size()) {
            std::fprintf(stderr, "%s: ends before its last row\n", argv[2]);
            return 1;
        }
        for (long x = 0; x < width; ++x) {
            const unsigned char* s = &row[static_cast<std::size_t>(x) * 3];
            if (grey) {
                const unsigned luma = (299u * s[0] + 587u * s[1] + 114u * s[2] + 500) / 1000;
                const unsigned dark = (luma * luma + 127) / 255;
                for (int i = 0; i < 3; ++i) put(dark);
            } else {
                for (int i = 0; i < 3; ++i) put(s[i]);
            }
        }
        std::fwrite(text.data(), 1, text.size(), out);
        text.clear();
    }
    if (!line.empty()) std::fprintf(out, "%s\r\n", line.c_str());
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
