// Writes a deterministic plain PPM picture for the benchmark: CR LF line ends, one
// comment line, five pixels a line; a diagonal ramp with some noise on it.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: make_picture WIDTH HEIGHT OUTPUT\n", stderr);
        return 2;
    }
    const long width = std::atol(argv[1]), height = std::atol(argv[2]);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    std::fprintf(out, "P3\r\n# benchmark picture\r\n%ld %ld\r\n255\r\n", width, height);
    unsigned state = 2463534242u;
    long written = 0;
    std::string line;
    for (long y = 0; y < height; ++y) {
        for (long x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const long ramp = (x * 255 / (width > 1 ? width - 1 : 1) + y * 255 / (height > 1 ? height - 1 : 1)) / 2;
            const long red = std::labs((ramp + static_cast<long>(state % 33) - 16) % 256);
            line += std::to_string(red) + ' ' + std::to_string((red * 3) / 4) + ' ' + std::to_string(255 - red);
            line += (++written % 5 == 0) ? "\r\n" : " ";
        }
        std::fwrite(line.data(), 1, line.size(), out);
        line.clear();
    }
    if (written % 5 != 0) std::fputs("\r\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
