#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "semantic/SemanticChunker.h"
#include "semantic/SemanticIndex.h"
#include "vault/VaultDoc.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tollvane {

class VaultContainment;

struct SemanticPlanChunk {
    quint64 hash = 0;
    int startLine = 0;
    int endLine = 0;
    bool operator==(const SemanticPlanChunk&) const = default;
};

// A scanned note as the plan sees it; a chunk's position in the list is its number.
struct SemanticPlanNote {
    QString path; // vault-relative
    QList<SemanticPlanChunk> chunks;
};

// A chunk that needs a vector.
struct SemanticChunkRef {
    QString path;
    int chunk = 0;
    int startLine = 0;
    int endLine = 0;
    quint64 hash = 0;
    bool operator==(const SemanticChunkRef&) const = default;
};

// Stored rows matched to chunks by fingerprint within each note: those kept (renumbered), those to embed.
struct SemanticIndexPlan {
    QList<SemanticIndexRow> keptRows;
    QList<SemanticChunkRef> toEmbed;
    int droppedRowCount = 0;
    int movedRowCount = 0;

    // Rows are reused only under a header equal to `expected` in every field, and never across paths.
    static SemanticIndexPlan make(const std::optional<SemanticIndex>& existing, const SemanticIndexHeader& expected,
        const QList<SemanticPlanNote>& notes);
    static SemanticIndexPlan make(
        const SemanticIndex* existing, const SemanticIndexHeader& expected, const QList<SemanticPlanNote>& notes);
};

// One document for the embedding engine. A planned item names its note in the job's sources instead of holding its
// text: a backfill runs for hours, and every chunk's text at once is a second copy of the vault.
struct SemanticEmbedItem {
    SemanticChunkRef ref;
    QString title;
    QString text;
    qsizetype doc = -1; // position in the job's sources whose chunk `ref.chunk` is the text, when `text` is empty
    bool operator==(const SemanticEmbedItem&) const = default;
};

struct SemanticIndexJob {
    QString vaultRoot;
    SemanticIndexHeader header;
    QList<SemanticIndexRow> keptRows;
    int droppedRowCount = 0;
    int movedRowCount = 0;
    bool isBackfill = false; // more than backfillItems items
    // A note the planned items' texts are cut from, its path, title and body shared with the scan's record. Only
    // these are held, not the scan's list: a backfill keeps them for hours, while every change makes a new list.
    struct Source {
        QString path; // absolute, as scanned
        QString title;
        PackedBody body;
    };
    QList<Source> sources; // the notes with a chunk to embed, in note order
    // A planned chunk by its note's position in `sources`: a backfill plans one per chunk of the vault and keeps
    // them for the hours it takes, so the note's path and title are not held again by each.
    struct Planned {
        qsizetype doc = 0;
        int chunk = 0;
        int startLine = 0;
        int endLine = 0;
        quint64 hash = 0;
        bool operator==(const Planned&) const = default;
    };
    QList<Planned> planned; // the plan's items, in note order, then chunk order
    QList<SemanticEmbedItem> items; // items given whole, after the planned ones

    qsizetype itemCount() const { return planned.size() + items.size(); }
    SemanticEmbedItem item(qsizetype i) const;
    QList<SemanticEmbedItem> allItems() const;
    // The items with their texts filled in, each note chunked once for a run of its items.
    QList<SemanticEmbedItem> withTexts(QList<SemanticEmbedItem> items) const;
    QString text(const SemanticEmbedItem& item) const;
};

// The chunk fingerprints of the notes last planned, kept by the one thread that plans (the indexer's worker): a
// note whose body is the one planned last time is not cut and fingerprinted again. It also keeps the stored index
// the plans match against, read from the file once and then the one the indexer last wrote or holds back to write,
// so a change reads no file back. Another vault or lock state starts over. Not thread-safe.
// Kept for the life of the process over every note of the vault: a note's entry is its file's path (shared with
// the scan), its body and a span of one list of every note's chunks, and a plan updates the entries in place.
class SemanticPlanMemo {
public:
    // How many notes the last plan cut.
    qsizetype lastNotesCut() const { return m_lastNotesCut; }
    // How many times a plan read the stored index.
    qsizetype storedReads() const { return m_storedReads; }
    // The index the file holds, or will once its held write is made, for that vault under that lock state.
    void stored(
        std::shared_ptr<const SemanticIndex> index, const QString& vaultRoot, vaultcrypto::VaultLockState::Case lock);
    // Whether the index the file holds for that vault and lock state has no row (read once, as a plan reads it).
    bool storedHoldsNoRow(const QString& vaultRoot, const vaultcrypto::VaultLockState& state);
    // Lets go of every note's chunks; the next plan cuts them all again.
    void forgetNotes();

private:
    friend struct SemanticIndexStep;
    // A note's entry, in a slot that keeps its number while others come and go.
    struct Note {
        QString path; // the scan's, shared; none: a free slot
        PackedBody body;
        qint32 first = 0; // in m_chunks
        qint32 count = 0;
        quint32 plannedIn = 0; // the plan that last kept it
        qint32 keyAt = -1; // where the key below the root starts in the path, when the path was cut there
        qint32 orderAt = -1; // its place in m_order
        bool isPath(const QString& path) const
        {
            return this->path.constData() == path.constData() && this->path.size() == path.size();
        }
    };
    QString m_vaultRoot;
    std::optional<vaultcrypto::VaultLockState::Case> m_lock;
    void startOver(const QString& vaultRoot, vaultcrypto::VaultLockState::Case lock);
    // The note's slot, -1 when it has none. A plan walks the notes in about the order the last one did: the entry
    // after the last one found is tried first, by the path's characters, before the index.
    qint32 find(const QString& path, qsizetype& cursor) const;
    qint32 add(const QString& path);
    // Drops the entries the last plan did not keep (in the order `order`, holding `live` chunks), and the chunks no
    // entry names once they are most of the list.
    void keepOnly(quint32 plan, std::vector<qint32> order, qsizetype live);
    // The slots by a hash of the note file's absolute path, open addressing, -1 where none: four bytes a note where
    // a hash table of the paths took some forty, for every note of the vault for the life of the process.
    std::vector<qint32> m_index;
    qsizetype m_indexed = 0;
    // Where the path's slot is in m_index, or the free place it would take.
    qsizetype indexAt(const QString& path) const;
    void unindex(qsizetype at);
    std::vector<Note> m_slots;
    std::vector<qint32> m_free;
    std::vector<qint32> m_order; // the slots of the notes the last plan kept, in its order
    std::vector<SemanticPlanChunk> m_chunks;
    quint32 m_plans = 0;
    qsizetype m_lastNotesCut = 0;
    bool m_storedKnown = false;
    std::shared_ptr<const SemanticIndex> m_stored; // none while the file holds none
    qsizetype m_storedReads = 0;
};

// Plans which chunks of a scan need embedding against the stored index. Reads the stored file (with a memo, once);
// any thread but the indexer's state.
struct SemanticIndexStep {
    static constexpr int chunkChars = 1800;
    static constexpr int backfillItems = 64;
    using LoadExisting
        = std::function<std::optional<SemanticIndex>(const QString& vaultRoot, const vaultcrypto::VaultLockState&)>;

    // The header every new index carries and a stored one must equal to be reused.
    static SemanticIndexHeader currentHeader();
    // The note's body (never its frontmatter) in chunks, its "## Transcript" section by speaker turn.
    static QList<SemanticChunk> chunks(const VaultDoc& doc);
    static QList<SemanticChunk> chunksOfBody(const QString& body);
    // The chunk text's fingerprint: 64-bit FNV-1a of its UTF-8 bytes.
    static quint64 fingerprint(const QString& text);
    // No job when disabled or locked; otherwise one, even with nothing to do.
    // With `memo`, the notes' chunks come from it where their bodies are the ones it kept, and it keeps this plan's.
    // With `containment`, a note outside the vault is left out; one the memo kept with the same body is not looked
    // up again.
    static std::optional<SemanticIndexJob> plan(const VaultDocs& docs, const QString& vaultRoot,
        const vaultcrypto::VaultLockState& lockState, bool enabled, const LoadExisting& loadExisting = {},
        SemanticPlanMemo* memo = nullptr, const VaultContainment* containment = nullptr);
};

} // namespace tollvane
