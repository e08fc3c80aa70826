#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The meeting pad's state as kept on disk, one small JSON file per meeting session.
struct MeetingScratchDraft {
    QString sessionID;
    QString text;
    std::optional<QString> preEnhanceText;
    std::optional<QString> lastEnhancedText;
    std::optional<QString> seededSkeleton;
    std::optional<QString> carriedFromSessionID;

    bool operator==(const MeetingScratchDraft&) const = default;

    // A pad held over from another session is never stored; an untouched skeleton counts as no text, but a pad
    // emptied after an enhance keeps its undo text.
    bool isWorthPersisting() const;
    // The text, or nothing when it holds only the seeded skeleton's lines (or no line at all).
    static QString effectiveText(const QString& text, const std::optional<QString>& seededSkeleton);

    QByteArray toJson() const;
    // Nothing unless both required keys are strings; null or missing optionals read as absent.
    static std::optional<MeetingScratchDraft> fromJson(const QByteArray& bytes);
};

// The folder of the drafts. A plain value over its folder, safe to use from any thread; nothing throws.
// Files are sealed while an encrypted vault is unlocked and never written while it is locked; they and the folder
// are readable by the owner only, as the pad holds the user's private notes.
class MeetingScratchDraftStore {
public:
    explicit MeetingScratchDraftStore(QString dir);
    // "meeting-scratch" in the application-support folder.
    static MeetingScratchDraftStore standard();

    const QString& dir() const { return m_dir; }

    // "a/b.c" -> "a-b-c.json"; a blank ID -> "unfiled.json".
    static QString fileName(const QString& sessionID);
    QString filePath(const QString& sessionID) const;

    // False, with a log line, when it was not written (never while locked); the previous draft then stays.
    bool save(const MeetingScratchDraft& draft, const vaultcrypto::VaultLockState& state) const;
    // Every decodable draft once, by file name; sealed files only while unlocked. Unreadable files stay.
    QList<MeetingScratchDraft> allDrafts(const vaultcrypto::VaultLockState& state) const;
    // The draft in the session's file, whichever session it names; nothing when absent or unreadable.
    std::optional<MeetingScratchDraft> load(const QString& sessionID, const vaultcrypto::VaultLockState& state) const;
    void clear(const QString& sessionID) const;

    static bool isSealed(const QByteArray& bytes);

private:
    std::optional<MeetingScratchDraft> decodeFile(const QString& path, const vaultcrypto::VaultLockState& state) const;
    QString m_dir;
};

} // namespace tollvane
