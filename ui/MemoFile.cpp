#include "ui/MemoFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A file without any write permission is read-only, for every user.
bool IsReadOnlyFile(const QString& path) {
    const QFileInfo info(path);
    // WriteUser is left out: it says what this user may do, which for root is everything.
    constexpr QFile::Permissions kWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return info.isFile() && (info.permissions() & kWrite) == 0;
}

}  // namespace

void SaveLinesToFile(const std::vector<tessary::Bytes>& lines, const QString& path) {
    QFile file(path);
    if (IsReadOnlyFile(path) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QByteArray name = QFile::encodeName(path);
        throw tessary::Exception("Cannot create file " + tessary::Bytes(name.constData(), static_cast<std::size_t>(name.size())));
    }
    QByteArray text;
    for (const auto& line : lines) {
        text.append(line.data(), static_cast<qsizetype>(line.size()));
        text.append("\r\n");
    }
    if (file.write(text) != text.size()) throw tessary::Exception("Stream write error");
}
