#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Which phone notes (the container's "Vault/Phone Notes") come into the vault's "Phone Notes", and how: a copy, a
// replacement, a move to the phone's new path or a conflict copy beside the vault's version. Sealed phone notes
// are held from a plaintext vault. Paths are relative ("Phone Notes/…"). Pure.
struct VaultImportPlan {
    struct FileDescriptor {
        QString relativePath;
        std::optional<QString> id;
        std::optional<QString> source;
        std::optional<QDateTime> updated;
        std::optional<QDateTime> mtime;
        std::optional<QString> title;
        std::optional<QString> digest;
        bool operator==(const FileDescriptor&) const = default;
    };
    struct Action {
        enum class Kind { copy, replace, move, conflictCopy };
        Kind kind = Kind::copy;
        QString from; // the container file read
        QString to; // the vault file written
        QString oldLocal; // move: the vault file removed once the write succeeded
        bool operator==(const Action&) const = default;

        static Action copy(QString from, QString to) { return {Kind::copy, std::move(from), std::move(to), {}}; }
        static Action replace(QString local, QString with) { return {Kind::replace, std::move(with), std::move(local), {}}; }
        static Action move(QString oldLocal, QString from, QString to)
        {
            return {Kind::move, std::move(from), std::move(to), std::move(oldLocal)};
        }
        static Action conflictCopy(QString from, QString to) { return {Kind::conflictCopy, std::move(from), std::move(to), {}}; }
    };
    struct Partition {
        QList<FileDescriptor> admitted;
        QStringList held;
    };

    static Partition partition(
        const QList<FileDescriptor>& containerFiles, const QList<FileDescriptor>& localFiles, bool vaultSealed);
    static QList<Action> decideMatching(
        const QList<FileDescriptor>& containerFiles, const QList<FileDescriptor>& localFiles);
    static QString conflictPath(const FileDescriptor& container, const FileDescriptor& local);
    static QString safeFileStem(QString text);
};

} // namespace tollvane
