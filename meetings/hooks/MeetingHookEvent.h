#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace tollvane {

// The event the post-meeting hook reads on its standard input, once per saved meeting.
struct MeetingHookEvent {
    int schemaVersion = 1;
    QString event = QStringLiteral("meeting.completed");
    QString sessionID;
    QString occurredAt; // ISO 8601 in UTC, "Z", no fractional seconds
    QString transcript;
    std::optional<QString> notePath; // the key is left out when no note was written
    bool structured = false;

    bool operator==(const MeetingHookEvent&) const = default;

    // One compact JSON object without a trailing line feed, keys sorted, standard escapes and "/" written "\/"
    // (the wire form hooks were written against; Qt's writer neither sorts this way nor escapes the slash).
    QByteArray stdinData() const;
    // Reads the wire form (or any JSON object with these keys) back; nothing when a key is missing or mistyped.
    static std::optional<MeetingHookEvent> fromJson(const QByteArray& json);
};

} // namespace tollvane
