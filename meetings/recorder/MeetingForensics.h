#pragma once
#include "platform/audio/TapScopePolicy.h"

#include <QString>
#include <QStringList>
#include <span>
#include <vector>

namespace tollvane {

// The meeting's forensics log lines that the recorder writes.
struct MeetingForensics {
    // Root mean square rounded to 4 decimals; 0 for no samples.
    static double rms(std::span<const float> samples);
    // "meeting-forensics: line t=<1.23> label=<Me> source=<mic> len=<characters> seg=<mic>@<1.23> hash=<16 hex>"
    static QString emittedLine(double atSeconds, const QString& label, const QString& source, const QString& text);
    // One line per process using the sound server:
    // "meeting-forensics: proc-input pid=<id> bundle=<id or nil> input=<0|1> alive=1".
    static QStringList processLines(const std::vector<TapScopePolicy::AudioProcess>& processes);
    // The lines of `current` found nowhere in `previous`, in order (repeats kept); lines that went are not said.
    static QStringList changedLines(const QStringList& previous, const QStringList& current);
};

} // namespace tollvane
