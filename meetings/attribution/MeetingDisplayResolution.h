#pragma once
#include "meetings/attribution/MeetingLiveCleanup.h"
#include "meetings/attribution/TranscriptTurn.h"

#include <QList>
#include <QSet>
#include <optional>

namespace tollvane {

// The companion's live transcript as display blocks: each turn raw or cleaned, grouped, with which blocks are
// still being cleaned and a key per block (its first owner) that stays while the block's first turn does.
struct MeetingDisplayResolution {
    QList<TranscriptTurn> turns;
    QSet<int> cleaningIndices;
    QList<int> blockKeys;
    QList<QSet<int>> cleaningOwnerKeys;
    bool operator==(const MeetingDisplayResolution&) const = default;

    static MeetingDisplayResolution resolve(const QList<TranscriptTurn>& turns, const MeetingLiveCleanupState& state,
        bool cleanupEnabled, int maxBlockLength,
        const MeetingLiveCleanupRender::Lines& render = MeetingLiveCleanupRender::rawLines);
};

// Cheaper than a resolution and equal whenever its inputs are; compared only within one run of the program.
struct MeetingDisplayResolutionMemoKey {
    qsizetype turnsCount = 0;
    qsizetype entriesCount = 0;
    bool cleanupEnabled = false;
    size_t contentFingerprint = 0;
    bool operator==(const MeetingDisplayResolutionMemoKey&) const = default;

    static MeetingDisplayResolutionMemoKey make(
        const QList<TranscriptTurn>& turns, const MeetingLiveCleanupState& state, bool cleanupEnabled);
};

// One entry: the view resolves again only when the key changed. Owned by one view, main thread.
class MeetingDisplayResolutionCache {
public:
    const MeetingDisplayResolution& resolution(const QList<TranscriptTurn>& turns, const MeetingLiveCleanupState& state,
        bool cleanupEnabled, int maxBlockLength,
        const MeetingLiveCleanupRender::Lines& render = MeetingLiveCleanupRender::rawLines);
    int resolveCount() const { return m_resolveCount; }

private:
    std::optional<MeetingDisplayResolutionMemoKey> m_key;
    std::optional<MeetingDisplayResolution> m_resolution;
    int m_resolveCount = 0;
};

// Whether the conversation view animates its scroll to the newest row: only the streamed text of the last row
// grew (none: follow at once), or anything else (0.18 s).
struct TranscriptPinning {
    struct Revision {
        int rowCount = 0;
        std::optional<QString> lastRowID;
        bool lastRowIsPending = false;
        int userRowCount = 0;
        int streamedLength = 0;
        bool operator==(const Revision&) const = default;
    };
    static constexpr double animationSeconds = 0.18;
    static std::optional<double> scrollAnimationSeconds(const Revision& from, const Revision& to);
};

} // namespace tollvane
