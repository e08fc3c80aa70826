#pragma once
#include <QList>
#include <QString>

namespace tollvane {

// One cut of the chunk loop on the meeting's time line, for the attribution digest.
struct MeetingChunkBoundary {
    int index = 0;
    double start = 0;
    double end = 0;
    QString reason; // "speechPause" or "hardCeiling"
    bool operator==(const MeetingChunkBoundary&) const = default;
};

struct MeetingChunkBoundaryLog {
    // The list with one more boundary from the last one's end (0 for the first) to `atSeconds`; unchanged when
    // `atSeconds` is not later than that end.
    static QList<MeetingChunkBoundary> appended(
        const QList<MeetingChunkBoundary>& boundaries, double atSeconds, const QString& reason);
};

// What the energy gate would have done with one microphone segment (it only observes).
struct MeetingEnergyVerdictRecord {
    double start = 0;
    double end = 0;
    QString verdict; // "wouldDrop" or "keep"
    float micPeak = 0;
    float sysPeak = 0;
    float micDominanceRatio = 1.0f;
    int windowsFound = 0;
    bool operator==(const MeetingEnergyVerdictRecord&) const = default;
};

// The output the meeting was heard on, for the attribution digest.
struct MeetingOutputRoute {
    QString name;
    QString transport; // "builtIn" or "external"
    QString route; // "headphones" or "speakers"
    bool operator==(const MeetingOutputRoute&) const = default;

    static MeetingOutputRoute classify(const QString& name, bool isBuiltIn);
};

// One microphone text and one system text that echo suppression paired, as lengths and hashes.
struct MeetingEchoPairDigest {
    double atSeconds = 0;
    QString micHash;
    int micLength = 0;
    QString sysHash;
    int sysLength = 0;
    double similarity = 0; // rounded to four places
    bool operator==(const MeetingEchoPairDigest&) const = default;

    // The first 16 hex digits of SHA-256 over echo suppression's normalized form: texts that compare equal there
    // hash equal.
    static QString hash(const QString& text);
    static MeetingEchoPairDigest make(double atSeconds, const QString& micText, const QString& sysText, double similarity);
};

} // namespace tollvane
