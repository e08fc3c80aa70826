#pragma once
#include <QString>
#include <span>

namespace tollvane {

// The meeting's forensics log lines that the recorder writes.
struct MeetingForensics {
    // Root mean square rounded to 4 decimals; 0 for no samples.
    static double rms(std::span<const float> samples);
    // "meeting-forensics: line t=<1.23> label=<Me> source=<mic> len=<characters> seg=<mic>@<1.23> hash=<16 hex>"
    static QString emittedLine(double atSeconds, const QString& label, const QString& source, const QString& text);
};

} // namespace tollvane
