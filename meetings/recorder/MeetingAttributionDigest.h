#pragma once
#include "meetings/recorder/MeetingDigestRecords.h"
#include "platform/audio/AudioDevices.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// How one meeting's speech was attributed to the two lanes and what may have leaked between them; texts only as
// lengths and hashes. One per meeting that reached the writing of its note.
struct MeetingAttributionDigest {
    struct Segment {
        QString source; // "mic" or "system"
        double start = 0;
        double end = 0;
        int charCount = 0;
        bool operator==(const Segment&) const = default;
    };
    struct DeviceChange {
        double atSeconds = 0;
        AudioDeviceIdentity old;
        AudioDeviceIdentity changed; // JSON "new"
        bool operator==(const DeviceChange&) const = default;
    };
    QString sessionID;
    QString startedAtISO;
    QString finalizedAtISO;
    QString outcome; // "success" or "failure"
    int echoSuppressionDropped = 0; // 0 without an echo summary
    int echoSuppressionTotal = 0;
    std::optional<AudioDeviceIdentity> inputDeviceAtStart;
    std::optional<AudioDeviceIdentity> inputDeviceAtStop;
    QList<DeviceChange> inputDeviceChanges;
    QList<Segment> segments;
    std::optional<MeetingOutputRoute> outputRouteAtStart;
    std::optional<MeetingOutputRoute> outputRouteAtStop;
    QList<MeetingChunkBoundary> chunkBoundaries;
    QList<MeetingEnergyVerdictRecord> energyVerdicts;
    QList<MeetingEchoPairDigest> echoPairs;
    bool operator==(const MeetingAttributionDigest&) const = default;

    // One compact JSON object; absent optionals leave their keys out.
    QByteArray toJson() const;
    // Needs every key but the optionals and the three lists of the bleed records, which read as empty.
    static std::optional<MeetingAttributionDigest> fromJson(const QByteArray& line);
};

// "attribution-digests.jsonl" in the application-support folder: the newest 30 digests, oldest first. Appends run
// one at a time on the log's queue and wait for it; every failure is silent and a line that does not read as a
// digest is dropped at the next append, the others kept in order.
class MeetingAttributionDigestLog {
public:
    static constexpr qsizetype cap = 30;
    static constexpr const char* fileName = "attribution-digests.jsonl";
    static constexpr const char* queueLabel = "com.omberlyn.tollvane.attributionDigestLog";

    explicit MeetingAttributionDigestLog(QString dir = defaultDir())
        : m_dir(std::move(dir))
    {
    }
    static QString defaultDir();
    void append(const MeetingAttributionDigest& digest) const;
    QList<MeetingAttributionDigest> allDigests() const;

private:
    QString m_dir;
};

} // namespace tollvane
