#pragma once
#include <QString>

namespace klavon {

// What the system reported when a file could not be read, written, created, moved or removed.
struct FileSystemError {
    QString operation; // "open", "read", "write", "rename", ...
    QString path;
    int code = 0; // errno; 0 when the failure has no system code
    QString reason; // the system's text for code, or our own when code is 0

    // From errno as it stands now.
    static FileSystemError fromErrno(const QString& operation, const QString& path);
    QString description() const { return operation + QStringLiteral(" ") + path + QStringLiteral(": ") + reason; }
    bool operator==(const FileSystemError&) const = default;
};

} // namespace klavon
