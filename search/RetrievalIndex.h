#pragma once
#include "vault/VaultDoc.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

class SidecarWritePacing;

// The 64-bit FNV-1a fingerprint of a text's UTF-8 bytes, as 16 lower-case hexadecimal digits.
struct RetrievalHash {
    static QString fnv1a64(const QString& text);
    static QString fnv1a64(QByteArrayView utf8);
    // The same fingerprint as its number, and a number as those digits.
    static quint64 value(QByteArrayView utf8);
    static QString hex(quint64 hash);
};

// One note as the copilot's candidate search keeps it: identity, fingerprints, distinct terms and an opening.
struct NoteDigest {
    QString path; // vault-relative
    QString title;
    QString folder;
    std::optional<QString> created;
    qint64 byteCount = 0;
    QString contentHash;
    QString metadataHash;
    QStringList terms;
    QString seedExcerpt;
    bool operator==(const NoteDigest&) const = default;
};

// ".tollvane/retrieval.json": one digest per note, by path. A value; the JSON has sorted keys, no spaces.
struct RetrievalIndex {
    qint64 schema = 1;
    qint64 sequence = 0;
    QString generatedAt;
    QList<NoteDigest> digests;
    bool operator==(const RetrievalIndex&) const = default;

    QByteArray json() const;
    // The same bytes in pieces of about a mebibyte, in order; false as soon as `take` answers false.
    bool write(const std::function<bool(QByteArrayView)>& take) const;
    // The pieces of json(): one digest's object, and what follows the last digest.
    static void appendDigest(QByteArray& out, const NoteDigest& digest);
    static void appendEnd(QByteArray& out, const QString& generatedAt, qint64 schema, qint64 sequence);
    // A file's text in those pieces: `count` digest objects, the i-th appended by `appendEntry`, then the end.
    static bool writeEntries(qsizetype count, const std::function<void(QByteArray&, qsizetype)>& appendEntry,
        const QString& generatedAt, qint64 schema, qint64 sequence, const std::function<bool(QByteArrayView)>& take);
    // None unless every key but "created" is there with its type.
    static std::optional<RetrievalIndex> decode(const QByteArray& bytes);
    // The same through a QJsonDocument: what decode answers for any file its own reader does not take.
    static std::optional<RetrievalIndex> decodeWithQt(const QByteArray& bytes);
};

// Builds the digests, taking over those of unchanged notes and the terms of notes whose body is unchanged. Pure.
// `cancelled`, asked now and then, stops a build early with part of the digests.
struct RetrievalIndexBuilder {
    static constexpr int maxTerms = 400;
    static constexpr int seedExcerptChars = 220;

    struct Build {
        RetrievalIndex index;
        int reusedCount = 0;
        int refreshedCount = 0;
        int rebuiltCount = 0;
    };
    static Build build(const VaultDocs& docs, const QString& vaultRoot, qint64 sequence, const QString& generatedAt,
        const std::optional<RetrievalIndex>& previous, const std::function<bool()>& cancelled = {});
    static QString metadataText(const VaultDoc& doc, const QString& relativePath);
    // The fingerprint of metadataText()'s UTF-8, made from the parts as they stand: at a vault's every note, the
    // joined text and its UTF-8 copy were a good part of a pass.
    static quint64 metadataHash(const VaultDoc& doc, const QString& relativePath);
    static QStringList terms(const QString& body);
    static QString seedExcerpt(const QString& body);
};

// Writes retrieval.json (sealed in an unlocked encrypted vault); never leaves a plain copy beside a locked or
// sealing vault and never replaces digests with none. Any thread; the file is replaced atomically.
struct RetrievalPersistPolicy {
    static bool persist(const RetrievalIndex& index, const QString& vaultRoot, std::optional<int> existingDigestCount,
        const vaultcrypto::VaultLockState& state);
    // The same for an index's JSON as `produce` hands it on in pieces, in order: a plain file takes them as they
    // come, so a large vault's index is never held whole to be written; `empty` when it holds no digest.
    using Produce = std::function<bool(const std::function<bool(QByteArrayView)>&)>;
    static bool persistJson(const Produce& produce, bool empty, const QString& vaultRoot,
        std::optional<int> existingDigestCount, const vaultcrypto::VaultLockState& state);
    // One refresh after a graph rebuild: the stored index (none when unreadable) is reused for the new build,
    // which is then written under the shrink guard. Whether the file was written; `cancelled`, asked now and then
    // (a million notes take minutes), stops it early and leaves the stored file as it was.
    static bool refresh(const VaultDocs& docs, const QString& vaultRoot, qint64 sequence, const QString& generatedAt,
        const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled = {});
    static QString path(const QString& vaultRoot);
    // The index stored now, opened under the state; none when missing, sealed beyond reach or not an index.
    static std::optional<RetrievalIndex> read(const QString& vaultRoot, const vaultcrypto::VaultLockState& state);
};

// The copilot's digests kept current across changes by the one thread that refreshes them (the graph index's
// rebuilds): it keeps where each digest of the file it left stands, with its fingerprints and the body they came
// from, so a later refresh reads nothing back but the digests it takes over as they stand, and fingerprints only
// the notes whose body is not the one it last saw. The first refresh, one for another vault or lock state, one
// after anything else changed the file and every one in a sealed vault are full passes. Writes what a full pass
// writes. With a pacing, a plain vault's file is written through it: a refresh within the file's wait keeps its
// notes here, and when the wait ends the newest are laid out against the digests kept and written, with the
// sequence and time stamp of the refresh that handed them; locked, sealed, moved away or written by anything else
// by then, nothing is written and the next refresh is a full pass. Not thread-safe: the held write runs on the thread
// that refreshes.
class RetrievalRefresher {
public:
    RetrievalRefresher();
    ~RetrievalRefresher();
    RetrievalRefresher(const RetrievalRefresher&) = delete;
    RetrievalRefresher& operator=(const RetrievalRefresher&) = delete;

    // Set before the first refresh.
    void setPacing(std::shared_ptr<SidecarWritePacing> pacing);
    // As RetrievalPersistPolicy::refresh; false too when the write is held back.
    bool refresh(const VaultDocs& docs, const QString& vaultRoot, qint64 sequence, const QString& generatedAt,
        const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled = {});
    // Forgets what was kept: the next refresh is a full pass, and a held write writes nothing.
    void reset();
    // Whether digests newer than the file wait for the pacing.
    bool holdsBack() const;

    // What the last refresh did: whether it went from the kept digests, and how many bodies it fingerprinted.
    bool lastWasKept() const { return m_lastWasKept; }
    qsizetype lastBodiesFingerprinted() const { return m_lastBodiesFingerprinted; }
    // Whether the last refresh went on from the progress a pass cut short left beside the file.
    bool lastResumed() const { return m_lastResumed; }

    // How much of a new file a first pass lays out between two records of its progress (the part of its write
    // synced, then "retrieval-kept.json" beside the file): what a quit can throw away at most.
    static constexpr qint64 progressStride = qint64(16) << 20;
    void setProgressStride(qint64 bytes) { m_progressStride = bytes; }

private:
    struct Kept;
    struct Slot;
    struct Outcome {
        bool wasKept = false;
        qsizetype bodiesFingerprinted = 0;
        std::optional<qint64> fileBytes; // the stored file's, when it holds the digests already
    };
    // The notes laid out against the digests kept in `slot` (else the file's), the layout to write left there: none
    // when only a full pass can write them, false when the file holds them already or the refresh was cancelled.
    static std::optional<bool> layOutKept(Slot& slot, const VaultDocs& docs, const QString& vaultRoot, qint64 sequence,
        const QString& generatedAt, const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled,
        Outcome& outcome);
    bool offerHeld(const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled);
    static std::optional<qint64> writeHeld(
        Slot& slot, const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled);
    std::shared_ptr<Slot> m_slot; // shared with a held write, which finds the newest digests here
    std::shared_ptr<SidecarWritePacing> m_pacing;
    bool m_lastWasKept = false;
    qsizetype m_lastBodiesFingerprinted = 0;
    bool m_lastResumed = false;
    qint64 m_progressStride = progressStride;
};

} // namespace tollvane
