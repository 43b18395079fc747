// The operating system's file services as the text layer needs them: opening
// with the sharing rule, reading, writing, kind of file, closing, error codes.
// Internal to textio.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tessary::detail {

enum class FileKind { Disk, Pipe, CharDevice };

struct OsFile {
#ifdef _WIN32
    void* handle = nullptr;  // the system's HANDLE
#else
    int fd = -1;
#endif
    FileKind kind = FileKind::Disk;
    bool standardStream = false;  // released without closing
    bool missingStream = false;   // empty name without standard input
    // Reads are taken from the system in large chunks and handed out from here.
    std::unique_ptr<unsigned char[]> chunk;
    std::size_t chunkPosition = 0;
    std::size_t chunkFill = 0;
};

struct OpenResult {
    OsFile* file = nullptr;  // owned by the caller; null when code != 0
    int code = 0;
};

OpenResult OpenForReading(const std::string& name);
OpenResult OpenForWriting(const std::string& name);
// For the empty name: the standard stream, or what stands for its absence.
OpenResult OpenStandardInput();
OpenResult OpenStandardOutput();

// Up to maxBytes bytes into target; 0 at the end. Returns -1 and sets code on failure.
long ReadSome(OsFile& file, unsigned char* target, std::size_t maxBytes, int& code);
// All of the bytes, or false with code set.
bool WriteAll(OsFile& file, const unsigned char* bytes, std::size_t count, int& code);
// Releases the file and frees it; returns a code, 0 on success.
int CloseFile(OsFile* file) noexcept;

bool StandardStreamsEnabled() noexcept;

}  // namespace tessary::detail
