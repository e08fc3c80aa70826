#pragma once
#include "copilot/panel/CopilotSession.h"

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
// may run on any thread. A value; the default store keeps nothing.
struct CopilotSessionStore {
    struct Read {
        enum class Case { none, document, sealedLocked, unreadable };
        Case kind = Case::none;
        QByteArray bytes; // the opened document
    };

    std::function<Read()> read = [] { return Read{}; };
    std::function<void(const QByteArray&)> write = [](const QByteArray&) {};
    // Moves the stored document out of the way under a dated name; false when it is still there.
    std::function<bool()> setAside = [] { return true; };

    static constexpr const char* fileName = "agent-sessions.json";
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
