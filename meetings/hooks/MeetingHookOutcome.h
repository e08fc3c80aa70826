#pragma once
#include <QByteArray>
#include <QString>
#include <variant>

namespace tollvane {

// The first bytes a hook wrote to its standard error; later output is dropped (the pipe is still drained), so a
// chatty hook grows neither memory nor the log.
struct MeetingHookStderrBuffer {
    static constexpr qsizetype cap = 4096;
    QByteArray data;

    void append(const QByteArray& chunk);
};

// How one hook run ended.
struct MeetingHookOutcome {
    struct RanToCompletion {
        qint32 exitCode = 0;
        bool operator==(const RanToCompletion&) const = default;
    };
    struct FailedToLaunch {
        QString error;
        bool operator==(const FailedToLaunch&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };
    using Kind = std::variant<RanToCompletion, FailedToLaunch, TimedOut>;

    Kind kind;
    QString stderrExcerpt; // the kept standard error as UTF-8; empty when none or not valid UTF-8
    double durationSeconds = 0; // launch to termination; 0 when the launch failed

    bool operator==(const MeetingHookOutcome&) const = default;
};

} // namespace tollvane
