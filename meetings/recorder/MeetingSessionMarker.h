#pragma once
#include <QDateTime>
#include <QString>

namespace tollvane {

// The file that says which meeting session is recording: "session: <id>" and "started: <time>", one line each.
// Nothing here reports a failure.
struct MeetingSessionMarker {
    struct State {
        enum class Case { present, stale, absent };
        Case kind = Case::absent;
        QString sessionID;
        bool operator==(const State&) const = default;
    };
    static constexpr qint64 staleAfterSeconds = 86400;

    static QString defaultURL();
    static void write(const QString& sessionID, const QString& startedAtISO, const QString& at);
    // Leaves a marker that names another session.
    static void clear(const QString& sessionID, const QString& at);
    static void forceClear(const QString& at);
    static QString sessionID(const QString& payload);
    static State currentState(const QString& at, const QDateTime& now);
};

} // namespace tollvane
