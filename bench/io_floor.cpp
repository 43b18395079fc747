// The floor of the output's cost: writes the given number of bytes to a file in
// 128-byte blocks, as the text layer does, and nothing else.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: io_floor BYTES OUTPUT\n", stderr);
        return 2;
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
