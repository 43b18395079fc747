// The floor of the window's write-out: reads the input through, as any run must,
// if one is given; then writes the given number of bytes to a file in 128-byte
// blocks, as the text layer does, and nothing else.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: io_floor BYTES OUTPUT [INPUT]\n", stderr);
        return 2;
    }
    if (argc == 4) {
        const int in = ::open(argv[3], O_RDONLY);
        if (in < 0) {
            std::perror(argv[3]);
            return 1;
        }
        // The chunk size the text layer reads in.
        static char chunk[64 * 1024];
        long got;
        while ((got = ::read(in, chunk, sizeof chunk)) > 0) {
        }
        if (got < 0 || ::close(in) != 0) return 1;
    }
    long long remaining = std::atoll(argv[1]);
    const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    char block[128];
    std::memset(block, '0', sizeof block);
    while (remaining > 0) {
        const long count = remaining < 128 ? static_cast<long>(remaining) : 128;
        if (::write(fd, block, static_cast<size_t>(count)) != count) return 1;
        remaining -= count;
    }
    return ::close(fd) == 0 ? 0 : 1;
}
