#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace tollvane {

// Markdown, plain-text and other UTF-8 text files dropped on the notes list become notes of the shown folder
// ("Inbox" on any other page) under cleaned names that collide with nothing in the folder, in any letter case.
// Every note is written by the vault writer: sealed in an encrypted vault, refused while it is locked, recorded as
// the application's own write. Files are read in pieces, up to the vault's note size limit.
namespace MarkdownImport {

struct Operation {
    enum class Kind { copy, ignore };
    Kind kind = Kind::ignore;
    QString source;
    QString folder; // vault-relative
    QString stem;
    bool operator==(const Operation&) const = default;
};

struct Outcome {
    std::optional<QString> firstPath; // the first note written
    int imported = 0;
    int ignored = 0; // not text, unreadable or above the size limit
    int failed = 0; // the writer refused or failed
    bool refusedLocked = false; // the vault is locked: nothing was read or written
};

// The file name's stem cleaned: path-unsafe characters and line feeds as spaces, runs of spaces one, trimmed,
// "note" when empty, at most 80 characters.
QString stem(const QString& fileName);
// The stem, else "stem HHmmss", else "stem HHmmss 2", "… 3"; compared ignoring case and composition. The chosen
// stem is added to `claimed` (folded).
QString uniqueStem(const QString& stem, QSet<QString>& claimedFolded, const QString& suffix);
QString folded(const QString& name);
bool hasNoteEnding(const QString& path); // md, markdown, txt, text, log in any case

// Streams the file: text when it holds no zero byte, decodes as UTF-8 and is at most `limit` bytes.
bool isTextFile(const QString& path, qint64 limit);

QList<Operation> plan(const QStringList& files, const QString& targetFolder, const QSet<QString>& claimedFolded,
    const QString& suffix, const std::function<bool(const QString& path)>& isText);

// Plans against the target folder as it is and writes each note; blocking, off the main thread.
Outcome perform(const QStringList& files, const QString& vaultRoot, const std::optional<QString>& activeFolder,
    const QString& suffix, qint64 sizeLimit);
Outcome perform(const QStringList& files, const QString& vaultRoot, const std::optional<QString>& activeFolder);


// A drop on the notes list: refused (false) without a vault folder or without items; otherwise the import runs on
// its serial queue, and `done` runs on the main thread with its outcome. Writes one log line per drop.
bool handleDrop(const QList<QUrl>& urls, const std::optional<QString>& activeFolder,
    std::function<void(const Outcome&)> done);
// Waits for every import started so far (tests, shutdown).
void drain();

} // namespace MarkdownImport

} // namespace tollvane
