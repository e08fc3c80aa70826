#pragma once
#include <QDateTime>
#include <QStringList>
#include <optional>

namespace tollvane {

// Watches a capture no detected call will end, one health-poll tick at a time: "Still meeting?" after 300 s
// without new meaningful speech, the meeting paused when that nudge has gone unanswered for 300 s more, a
// "Keep going" snooze of 300 s. It only decides; the controller carries out each effect. A value, main thread.
struct MeetingIdlePlan {
    static constexpr double nudgeAfterSeconds = 300;
    static constexpr double autoPauseAfterSeconds = 300;
    static constexpr double snoozeSeconds = 300;
    static constexpr int thresholdLogSeconds = 300;

    enum class Effect { showNudge, clearNudge, autoPause };

    int lastSegmentTotal = 0;
    QDateTime lastActivityAt;
    std::optional<QDateTime> snoozedUntil;
    std::optional<QDateTime> nudgeShownAt;
    bool nudgeVisible = false;
    bool autoPaused = false;

    bool operator==(const MeetingIdlePlan&) const = default;

    explicit MeetingIdlePlan(const QDateTime& startedAt = QDateTime::currentDateTimeUtc())
        : lastActivityAt(startedAt)
    {
    }

    std::optional<Effect> observe(int meaningfulTotal, const QDateTime& now);
    void snooze(const QDateTime& now);
    void rearm(const QDateTime& now, int meaningfulTotal);

    // The texts with at least three words that hold a letter or a digit; fillers and short replies do not count.
    static int meaningfulCount(const QStringList& texts);
};

// The log lines of the idle events.
struct MeetingEndLogLines {
    static QString idleNudgeShown(int thresholdSeconds, const QString& sessionID);
    static QString idleAutoPaused(int afterSeconds, const QString& sessionID);
};

} // namespace tollvane
