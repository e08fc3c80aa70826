#pragma once
#include <QString>

namespace tollvane {

class SerialQueue;

// meeting-hook.log in the application-support folder: one line per hook event, cut to its last 1 MiB once it
// passes 5 MiB. Every append runs on one serial queue, so lines of overlapping runs never mix; callers on any
// thread wait for their line. File errors are ignored.
struct MeetingHookLog {
    static constexpr qint64 capBytes = 5242880;
    static constexpr qint64 keepBytes = 1048576;
    static constexpr const char* queueLabel = "com.omberlyn.tollvane.meetingHookLog";

    static QString url();
    static SerialQueue& queue();
    static void append(const QString& line);
};

} // namespace tollvane
