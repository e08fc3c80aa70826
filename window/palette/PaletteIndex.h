#pragma once
#include "tasks/SourcedTask.h"
#include "vault/VaultDoc.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tollvane {

struct PaletteFolder {
    QString path; // vault-relative; lower-cased when it came from a note
    QString name;
    int noteCount = 0;
    // The folders it lies in ("Projects / 2025"), given only when another folder goes by the same name: two rows
    // that read the same would be told apart by nothing.
    QString place;
    bool operator==(const PaletteFolder&) const = default;

    // The memo's folders and every note's folder, lower-cased, in plain string order; the place of each whose name
    // is shared, case aside.
    static QList<PaletteFolder> all(const VaultDocs& docs, const QMap<QString, int>& memo);
};

using ByteLists = QList<std::optional<QByteArray>>;

// The lists one palette searches, with their ASCII-lowered texts and, loaded on first need, the lowered head of
// every note body. Shared between the main thread and the palette's background search: everything but the
// bodies is fixed at construction and read without a lock; `m_bodyLock` guards the bodies.
//
// The notes list is known by a generation the owner gives, never by where its storage lies: a list rebuilt into
// the storage of a freed one must count as new.
class PaletteIndex {
public:
    static constexpr qsizetype kBodyBytes = 50000;

    PaletteIndex(VaultDocs notes, quint64 notesGeneration, QList<SourcedTask> tasks, QList<PaletteFolder> folders);
    // The same notes with these action items and folders, their haystacks shared rather than laid out again; the
    // bodies are not carried over.
    std::shared_ptr<PaletteIndex> withLists(QList<SourcedTask> tasks, QList<PaletteFolder> folders) const;

    // Built from this very notes list: the same generation and as many notes. Constant time.
    bool coversNotes(const VaultDocs& notes, quint64 generation) const;
    // Loads the bodies once; later calls return at once. Blocking: called off the main thread.
    void ensureBodies();
    // None until loaded; then one entry per note, none where the body's head is not plain ASCII.
    std::optional<ByteLists> bodies() const;
    // Loaded with them: for each body whose head is not plain ASCII, that head (as the string search cuts it) case
    // and accent folded, as UTF-8; none for the others. Without it an ASCII query folded every such body again.
    std::optional<ByteLists> foldedBodies() const;

    const VaultDocs& notes() const { return m_notes; }
    quint64 notesGeneration() const { return m_notesGeneration; }
    const QList<SourcedTask>& tasks() const { return m_tasks; }
    const QList<PaletteFolder>& folders() const { return m_folders; }
    const ByteLists& taskText() const { return m_taskText; }
    const ByteLists& folderName() const { return m_folderName; }
    // Case and accents folded, for the entries that have no ASCII bytes (empty for the others): without them each
    // keystroke would fold every such text again.
    const QStringList& taskFolded() const { return m_taskFolded; }
    const QStringList& folderFolded() const { return m_folderFolded; }

    // The positions of the notes, ascending, whose short fields may hold `word` (ASCII-lowered, not empty): those
    // whose haystack holds it and those without a haystack. One run through the haystacks laid end to end, not a
    // visit to every note: the first pass over a large vault was bound by fetching each note's own bytes.
    std::vector<qsizetype> mayHold(QByteArrayView word) const;

    // A body's head as the string search reads it, folded, as UTF-8.
    static QByteArray foldedHead(const VaultDoc& doc);

private:
    struct Haystacks {
        QByteArray bytes; // every ASCII haystack of the notes in order, 0x00 between two
        std::vector<qsizetype> start; // where each one starts in `bytes`
        std::vector<qsizetype> note; // and whose it is
        std::vector<qsizetype> without; // the notes with none, ascending
    };
    PaletteIndex(const PaletteIndex& notesPart, QList<SourcedTask> tasks, QList<PaletteFolder> folders);
    void foldLists();

    const VaultDocs m_notes;
    const quint64 m_notesGeneration;
    const QList<SourcedTask> m_tasks;
    const QList<PaletteFolder> m_folders;
    ByteLists m_taskText;
    ByteLists m_folderName;
    QStringList m_taskFolded;
    QStringList m_folderFolded;
    std::shared_ptr<const Haystacks> m_haystacks;
    mutable std::mutex m_bodyLock;
    std::optional<ByteLists> m_bodies; // guarded by m_bodyLock
    std::optional<ByteLists> m_foldedBodies; // guarded by m_bodyLock
};

} // namespace tollvane
