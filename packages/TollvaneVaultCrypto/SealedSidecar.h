#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <algorithm>
#include <optional>

namespace vaultcrypto {

class VaultLockState;

// The three shapes of a sidecar file that may be sealed: plain bytes, one whole-file envelope, or a run of frames
// (a big-endian u32 length, then one envelope of exactly that length; nothing before, between or after). Tell them
// apart with isFramed first, then isSealed, else plain. Pure; never touches a file; any thread.
struct SealedSidecar {
    struct ByteRange {
        qint64 lowerBound = 0;
        qint64 upperBound = 0; // exclusive
        bool operator==(const ByteRange&) const = default;
    };

    struct FrameSpan {
        ByteRange envelopeRange; // just after the length to the end of the envelope
        qint64 plaintextLength = 0;
        bool operator==(const FrameSpan&) const = default;
    };

    struct WriteOutcome {
        enum class Case { bytes, refusedLocked, failed };
        Case kind;
        QByteArray bytes; // to append as they are: a frame when sealed, the input itself when not
        bool sealed = false;
        bool operator==(const WriteOutcome&) const = default;
        static WriteOutcome data(QByteArray b, bool sealed) { return {Case::bytes, std::move(b), sealed}; }
        static WriteOutcome refusedLocked() { return {Case::refusedLocked, {}, false}; }
        static WriteOutcome failed() { return {Case::failed, {}, false}; }
    };

    static constexpr qsizetype lengthPrefix = 4;

    // At least 28 bytes starting with the envelope magic; the first 28 bytes suffice.
    static bool isSealed(QByteArrayView bytes);
    // An envelope magic at offset 4; the first 32 bytes suffice.
    static bool isFramed(QByteArrayView bytes);
    static WriteOutcome sealFrame(QByteArrayView plaintext, const VaultLockState& state);
    // Headers only, nothing decrypted; stops silently at the first frame that does not parse.
    static QList<FrameSpan> frameSpans(QByteArrayView bytes);
    // The plaintext from `fromPlaintextOffset` to the end of the last readable frame; frames wholly before the
    // offset are not decrypted.
    static QByteArray openFrames(QByteArrayView bytes, qint64 fromPlaintextOffset, const VaultLockState& state);
    static std::optional<QByteArray> openBlob(const std::optional<QByteArray>& bytes, const VaultLockState& state);
    static QList<QByteArray> splitLines(QByteArrayView bytes);
    static QList<QByteArray> splitLinesKeepingBlanks(QByteArrayView bytes);
};

// Keeps notes that cannot be read (sealed or damaged) out of indexes. `Doc` is the vault's note record, with
// `isLocked` and `isDamaged` flags.
struct VaultLockedNotes {
    template<typename Doc> static QList<Doc> indexable(const QList<Doc>& docs)
    {
        // The common vault has none out of reach: its list is shared rather than copied note by note.
        if (std::none_of(docs.begin(), docs.end(), [](const Doc& d) { return d.isLocked || d.isDamaged; }))
            return docs;
        QList<Doc> out;
        for (const Doc& doc : docs) {
            if (!doc.isLocked && !doc.isDamaged)
                out.append(doc);
        }
        return out;
    }
};

} // namespace vaultcrypto
