// Runs a command and writes what it used to a file, as `time -f '%U %S %M'` does
// but to the microsecond, since the bench's runs take tenths of a second: user
// and system seconds and peak kilobytes, its waited-for children included. A
// command that fails gets a line before them that starts with "Command". Exits
// with the command's status.
#include <cerrno>
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: resource_use STAT COMMAND [ARG ...]\n", stderr);
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    int status = 0;
    rusage use{};
    while (::wait4(child, &status, 0, &use) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 1;
        }
    }
    std::FILE* stat = std::fopen(argv[1], "w");
    if (stat == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        std::fprintf(stat, "Command exited with non-zero status %d\n", WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        std::fprintf(stat, "Command terminated by signal %d\n", WTERMSIG(status));
    }
    std::fprintf(stat, "%ld.%06ld %ld.%06ld %ld\n", static_cast<long>(use.ru_utime.tv_sec),
                 static_cast<long>(use.ru_utime.tv_usec), static_cast<long>(use.ru_stime.tv_sec),
                 static_cast<long>(use.ru_stime.tv_usec), use.ru_maxrss);
    if (std::fclose(stat) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
