#pragma once
#include "window/palette/PaletteCommands.h"
#include "window/palette/PaletteIndex.h"
#include "window/palette/PaletteRow.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <functional>
#include <memory>

namespace tollvane {

// What the user typed, turned into the grouped rows the palette shows. Pure functions over plain values that keep
// nothing between calls and run on any thread: the palette calls them on the main thread without note bodies on
// every keystroke, and again in the background with bodies.
//
// Two speeds, one set of tiers: plain printable ASCII queries against plain ASCII notes are matched on the
// pre-lowered bytes of the scan and the index; everything else by a case- and diacritic-insensitive string search.
struct PaletteRanking {
    struct Input {
        QString query; // as typed
        VaultDocs notes;
        quint64 notesGeneration = 0; // names this notes list for the index
        QList<SourcedTask> tasks;
        QList<PaletteFolder> folders;
        QList<PaletteCommand> commands;
        bool askEnabled = false;
        PaletteScope scope = PaletteScope::all;
        QSet<QString> pinnedNotePaths;
        QHash<QString, QString> folderIcons; // lower-cased folder path to emoji
        PaletteIntent intent = PaletteIntent::open;
        QDateTime now;
        int bodyScanLimit = 0; // 0 or less: no body is searched
        std::shared_ptr<PaletteIndex> index;
    };
    using Cancelled = std::function<bool()>;

    static QList<PaletteSection> sections(const Input& input, const Cancelled& isCancelled = {});
    static QList<PaletteRow> rows(const QList<PaletteSection>& sections);

    // Best first. A cancelled pass returns what it ranked so far.
    static VaultDocs rankedNotes(const QString& query, const VaultDocs& docs, quint64 generation, int bodyScanLimit,
        std::optional<int> limit, const PaletteIndex* index, const Cancelled& isCancelled = {});
    // Newest first, dictation notes left out.
    static VaultDocs recentNotes(const VaultDocs& docs, int limit);
    static QList<SourcedTask> rankedTasks(
        const QString& query, const QList<SourcedTask>& tasks, std::optional<int> limit, const PaletteIndex* index);
    static QList<PaletteFolder> rankedFolders(const QString& query, const QList<PaletteFolder>& folders,
        std::optional<int> limit, const PaletteIndex* index);
    // The whole query's first occurrence in the title, else the earliest of its words; case and accents ignored.
    static std::optional<PaletteHighlight> highlight(const QString& title, const QString& query);
    // None for a note that no word of the query reaches (and for a locked or damaged note).
    static std::optional<PaletteMatchTier> tier(const QString& query, const VaultDoc& doc, int bodyScanLimit,
        const std::optional<QByteArray>& bodyBytes = std::nullopt);
    static QString scannedBody(const QString& body, int limit);
    // scannedBody of the note's body, decoding only the bytes that can hold its first `limit` characters.
    static QString scannedBodyOf(const VaultDoc& doc, int limit);
    static QStringList terms(const QString& query);
    // The vault root (with one "/" after it) before each pin.
    static QSet<QString> pinnedDocPaths(const QStringList& pins, const QString& vaultRoot);
    // Three-way: later creation date first, an absent date last; 0 decides nothing.
    static int newerFirst(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b);
    static QString verb(PaletteIntent intent, const PaletteRow& row, bool isPinned);
};

} // namespace tollvane
