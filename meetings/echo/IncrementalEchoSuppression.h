#pragma once
#include "meetings/echo/EchoSuppression.h"

#include <optional>
#include <vector>

namespace tollvane {

// The live recorder's echo suppression: each new segment is compared only with the 64 added before it, stored
// decisions are revised only where a new system segment can change them, and the echo-free list is rebuilt from
// them. A plain value owned by the recorder's queue.
class IncrementalEchoSuppression {
public:
    struct EchoPair {
        QString micText;
        QString sysText;
        bool operator==(const EchoPair&) const = default;
    };
    static constexpr int window = 64;
    static constexpr int forensicsCap = 2000;

    void ingest(const TranscriptSegment& segment);
    void rebuildSuppressed();
    const QList<TranscriptSegment>& suppressed() const { return m_suppressed; }
    const QList<TranscriptSegment>& segments() const { return m_segments; }
    int comparisons() const { return m_comparisons; }
    // The echo pairs found since the last take; leaves none behind.
    std::vector<EchoPair> takeNewForensics();

private:
    bool apply(int micIndex, int systemIndex);
    void foldJoinedVerdict(int micIndex);
    void recordPair(const QString& micText, const QString& sysText);

    QList<TranscriptSegment> m_segments;
    std::vector<bool> m_pairDropped;
    std::vector<bool> m_joinedDropped;
    std::vector<std::optional<QString>> m_joinedText;
    QStringList m_effectiveText;
    QList<TranscriptSegment> m_suppressed;
    int m_comparisons = 0;
    std::vector<EchoPair> m_newForensics;
    int m_forensicsRecorded = 0;
};

} // namespace tollvane
