#pragma once
#include "tasks/ActionItem.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace tollvane {

// Keeps one running note per messaging thread in the vault's "dictations" folder: each pasted dictation is
// appended to its thread's log, and the header (summary, open decisions, action items, tags, project) is
// regenerated from the whole log by the provider that may structure text. Every read-modify-write of a note runs
// under that note's own lock (NoteAppendLocks), so filings into one thread from several threads all land; the
// structuring itself runs outside the lock. archive() blocks on file input and on the model: call it off the
// main thread.
struct ConversationArchive {
    // What the model made of the log.
    struct Structure {
        QString summary;
        QStringList decisions;
        std::vector<ActionItem> actionItems;
        QStringList tags;
        QString project;
    };
    // Blocking: the provider, the log, the vault's projects (at most 60) and the glossary; none for no answer.
    using Structurer = std::function<std::optional<Structure>(
        const QString& provider, const QString& log, const QStringList& projects, const QStringList& glossary)>;

    struct Inputs {
        std::optional<QString> vaultRoot;
        QDateTime now;
        std::optional<QString> provider; // none: the header is not structured (see FilingContext)
        Structurer structure;
        QStringList glossary;
        std::function<void(const QString& provider, const QStringList& glossary)> reprimeLocalCache;
    };

    static constexpr int maxProjects = 60;

    // The inputs as the preferences give them now: the vault root, the provider the cleanup rules allow (none
    // with cleanup off), the capture's glossary. Reads the vault's files for the glossary: off the main thread.
    static Inputs standardInputs(Structurer structure);

    // The note's path, or none when nothing could be written.
    static std::optional<QString> archive(const QString& text, const QString& app, const std::optional<QString>& thread,
        const QStringList& people, const Inputs& inputs);

    // The name an unreadable note is kept under beside itself: "<file name>.unreadable-<yyyyMMdd-HHmmss>".
    static QString setAsideName(const QString& fileName, const QDateTime& now);
};

} // namespace tollvane
