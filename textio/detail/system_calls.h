// The system calls that open, read, write and close the text layer's files, in
// one table that a test may point elsewhere to make the system misbehave: an
// interrupted or short read, a short write, a write of nothing, a failing close.
// The table holds the system's own calls; going through it costs one indirect
// call a system call. Internal to textio.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#endif

namespace tessary::detail {

// Each system's own calls, named for what they do, so that a test replaces the
// same entry on both.
struct SystemCalls {
#ifdef _WIN32
    HANDLE (*open)(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD attributes, HANDLE templateFile);  // CreateFileW
    BOOL (*read)(HANDLE handle, void* buffer, DWORD size, DWORD* got, OVERLAPPED* overlapped);          // ReadFile
    BOOL (*write)(HANDLE handle, const void* bytes, DWORD count, DWORD* written, OVERLAPPED* overlapped);  // WriteFile
    BOOL (*close)(HANDLE handle);  // CloseHandle
#else
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*write)(int fd, const void* bytes, size_t count);
    int (*close)(int fd);
#endif
};

// Defined by each system's layer. Only tests change it, while no other thread
// uses a file.
extern SystemCalls systemCalls;

}  // namespace tessary::detail
