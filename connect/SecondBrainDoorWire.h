#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// The door's wire, shared by the application's listener and the `tollvane` tool: one JSON line per request
// {"agent": name, "verb": word, "arguments": [...]} and one per answer {"ok": bool, "output" | "error", "message"}.
// Lines are capped at `maxLineBytes`; nothing else crosses the socket. Pure, any thread.
struct SecondBrainDoorWire {
    static constexpr qint64 maxLineBytes = 256 * 1024;

    struct Request {
        QString agent; // empty when the tool was given no --agent
        QString verb;
        QStringList arguments;
        bool operator==(const Request&) const = default;
    };
    struct Answer {
        bool ok = false;
        QString output; // what the tool prints on success
        QString error; // a code on failure: "refused", "no_agent", "pending", "locked", "bad_request", "failed"
        QString message; // what the tool prints on failure
        bool operator==(const Answer&) const = default;
    };

    static QByteArray encode(const Request& request);
    static std::optional<Request> parseRequest(const QByteArray& line);
    static QByteArray encode(const Answer& answer);
    static std::optional<Answer> parseAnswer(const QByteArray& line);

    // The socket in the user's runtime folder, named after the application-support folder so that two profiles
    // never share a door; none without a runtime folder ($XDG_RUNTIME_DIR unset or empty).
    static std::optional<QString> socketPath(const QString& supportDir);

    // An agent's name as the tool credits it: trimmed, lower-cased, only a to z, 0 to 9 and "-", 1 to 32 long.
    static std::optional<QString> agentName(const QString& typed);
};

} // namespace tollvane
