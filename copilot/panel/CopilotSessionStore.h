#pragma once
#include "copilot/panel/CopilotSession.h"
#include "platform/paths/AppNoteFiles.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// Where the shelf's chats come from and go to: each vault's own file in the application-support folder (see
// `relativePath`), one versioned JSON envelope, sealed with that vault's key while it is encrypted, so the chats of
// one vault are never listed in another nor sealed under another's key. `read` says why a document did not open, so
// that the shelf never writes over one it could not read. `write` takes the plain document and may run on any thread;
// it writes nothing for a vault with a key while another vault is open. A sealed document the session holds no key
// for is not damaged: it is kept under a name of its own and read back once a key opens it. The one file every
// vault shared before ("agent-sessions.json") is taken in by the vault that can read it as it stands. A value; the
// default store keeps nothing.
struct CopilotSessionStore {
    struct Read {
        enum class Case { none, document, sealedLocked, sealedElsewhere, unreadable };
        Case kind = Case::none;
        QByteArray bytes; // the opened document
    };
    // A document to take in: one kept sealed that the current key opens, or the file every vault shared before.
    struct Kept {
        QString name; // relative to the support folder
        QByteArray bytes; // the opened document
    };

    std::function<Read()> read = [] { return Read{}; };
    std::function<void(const QByteArray&)> write = [](const QByteArray&) {};
    // Whether what `write` is handed now is kept: false while the vault is locked, when it would be written nowhere.
    std::function<bool()> keeps = [] { return true; };
    // Moves a damaged document out of the way under a dated name: that name (empty when there was no file), or
    // none when it is still there.
    std::function<std::optional<QString>()> setAside = [] { return std::optional<QString>(QString()); };
    // Moves a sealed document it cannot open now under a dated name it is read back from; false when it is still there.
    std::function<bool()> keepSealed = [] { return true; };
    std::function<QList<Kept>()> openKept = [] { return QList<Kept>(); };
    // Removes a document taken in once its chats are in the stored one.
    std::function<void(const QString& name)> dropKept = [](const QString&) {};

    static constexpr const char* folderName = AppNoteFiles::copilotSessionsFolder;
    // The one chats file every vault shared before each kept its own: read only to take its chats in.
    static constexpr const char* fileName = AppNoteFiles::copilotSessions;
    static constexpr int version = 1;

    static QString defaultDirectory();
    // A vault's chats file relative to the support folder: "agent-sessions/<key>.json", the key the first 16 hex
    // digits of the SHA-256 of the identity the vault keeps (`VaultIdentity`), or, while it keeps none, of the vault
    // root's real path (its canonical path; the cleaned one while it is missing).
    static QString relativePath(const QString& vaultRoot);
    // The store of one vault's chats; without a vault, one that keeps nothing. It gives the vault its identity when
    // it has none yet and takes in the file an older launch named by the vault's place.
    static CopilotSessionStore onDisk(const QString& directory, const std::optional<QString>& vaultRoot);
    // The store of a vault whose folder is gone: the chats file it was last seen with in the support folder, in any
    // launch, written there and nothing under the vault's place; in memory only when no launch saw a vault there.
    // A vault that had a key keeps its chats only while the session holds one.
    static CopilotSessionStore whileGone(const QString& directory, const QString& vaultRoot);
    // Notes in the support folder, by the vault's place, which chats file the vault there keeps and whether it has a
    // key, for `whileGone`. Writes nothing into the vault.
    static void noteVault(const QString& directory, const QString& vaultRoot);
    static CopilotSessionStore ephemeral() { return {}; }

    // The sessions of a document (settled), or none when any part of it does not read.
    static std::optional<QList<CopilotSession>> decodeDocument(const QByteArray& bytes);
    static QList<CopilotSession> decode(const std::optional<QByteArray>& bytes);
    static QByteArray encode(const QList<CopilotSession>& sessions);
};

// The stored form of one chat and its rows.
struct CopilotSessionCoding {
    static QJsonObject toJSON(const CopilotSession& session);
    // The session, or why it does not read.
    static std::optional<CopilotSession> fromJSON(const QJsonObject& object, QString* why = nullptr);
};

} // namespace tollvane
