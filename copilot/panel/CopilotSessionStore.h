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

// Where the shelf's chats come from and go to: the file "agent-sessions.json" in the application-support folder,
// one versioned JSON envelope, sealed with the vault key while the vault is encrypted. `read` says why a document
// did not open, so that the shelf never writes over one it could not read. `write` takes the plain document and
// may run on any thread. A sealed document the session holds no key for (a plain vault open, or another vault's
// key) is not damaged: it is kept under a name of its own and read back once a key opens it. A value; the default
// store keeps nothing.
struct CopilotSessionStore {
    struct Read {
        enum class Case { none, document, sealedLocked, sealedElsewhere, unreadable };
        Case kind = Case::none;
        QByteArray bytes; // the opened document
    };
    // A kept sealed document the current key opens.
    struct Kept {
        QString name;
        QByteArray bytes; // the opened document
    };

    std::function<Read()> read = [] { return Read{}; };
    std::function<void(const QByteArray&)> write = [](const QByteArray&) {};
    // Moves a damaged document out of the way under a dated name: that name (empty when there was no file), or
    // none when it is still there.
    std::function<std::optional<QString>()> setAside = [] { return std::optional<QString>(QString()); };
    // Moves a sealed document it cannot open now under a dated name it is read back from; false when it is still there.
    std::function<bool()> keepSealed = [] { return true; };
    std::function<QList<Kept>()> openKept = [] { return QList<Kept>(); };
    // Removes a kept document once its chats are in the stored one.
    std::function<void(const QString& name)> dropKept = [](const QString&) {};

    static constexpr const char* fileName = AppNoteFiles::copilotSessions;
    static constexpr int version = 1;

    static QString defaultDirectory();
    static CopilotSessionStore onDisk(const QString& directory);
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
