#include "meetings/attribution/MeetingDisplayResolution.h"
#include "meetings/attribution/TranscriptBlocks.h"

#include <QHashFunctions>

namespace tollvane {

MeetingDisplayResolution MeetingDisplayResolution::resolve(const QList<TranscriptTurn>& turns,
    const MeetingLiveCleanupState& state, bool cleanupEnabled, int maxBlockLength,
    const MeetingLiveCleanupRender::Lines& render)
{
    const QList<MeetingLiveCleanupLine> lines
        = render ? render(turns, state, cleanupEnabled) : MeetingLiveCleanupRender::rawLines(turns, state, false);
    QList<TranscriptTurn> plain;
    QList<int> positions; // the display line's turn position, by input index of the grouping
    QSet<int> cleaning;
    for (const MeetingLiveCleanupLine& line : lines) {
        TranscriptTurn t;
        t.speaker = line.speaker;
        t.lines = QStringList {line.text};
        plain.append(t);
        positions.append(line.index);
        if (line.isCleaning)
            cleaning.insert(line.index);
    }
    MeetingDisplayResolution r;
    const QList<TranscriptBlocks::Block> blocks = TranscriptBlocks::groupWithOwners(plain, maxBlockLength, false);
    for (qsizetype b = 0; b < blocks.size(); ++b) {
        QSet<int> owners;
        for (const int i : blocks[b].ownerIndices) {
            const int position = positions[i];
            if (cleaning.contains(position))
                owners.insert(position);
        }
        r.turns.append(blocks[b].turn);
        if (!owners.isEmpty())
            r.cleaningIndices.insert(int(b));
        r.blockKeys.append(blocks[b].ownerIndices.isEmpty() ? -1 : positions[blocks[b].ownerIndices.first()]);
        r.cleaningOwnerKeys.append(owners);
    }
    return r;
}

MeetingDisplayResolutionMemoKey MeetingDisplayResolutionMemoKey::make(
    const QList<TranscriptTurn>& turns, const MeetingLiveCleanupState& state, bool cleanupEnabled)
{
    const size_t seed = QHashSeed::globalSeed();
    size_t h = seed;
    for (const TranscriptTurn& t : turns)
        h = qHashMulti(h, int(t.speaker), t.text());
    h = qHashMulti(h, cleanupEnabled);
    // Exclusive-or: the order of the entries plays no part.
    size_t entries = 0;
    for (auto it = state.entries.cbegin(); it != state.entries.cend(); ++it)
        entries ^= qHashMulti(seed, it.key(), it->rawText, int(it->status.kind), it->status.cleanedText);
    h = qHashMulti(h, entries);
    return {turns.size(), state.entries.size(), cleanupEnabled, h};
}

const MeetingDisplayResolution& MeetingDisplayResolutionCache::resolution(const QList<TranscriptTurn>& turns,
    const MeetingLiveCleanupState& state, bool cleanupEnabled, int maxBlockLength,
    const MeetingLiveCleanupRender::Lines& render)
{
    const MeetingDisplayResolutionMemoKey key = MeetingDisplayResolutionMemoKey::make(turns, state, cleanupEnabled);
    if (!m_key || *m_key != key || !m_resolution) {
        ++m_resolveCount;
        m_resolution = MeetingDisplayResolution::resolve(turns, state, cleanupEnabled, maxBlockLength, render);
        m_key = key;
    }
    return *m_resolution;
}

std::optional<double> TranscriptPinning::scrollAnimationSeconds(const Revision& from, const Revision& to)
{
    if (from.streamedLength != to.streamedLength && from.rowCount == to.rowCount && from.lastRowID == to.lastRowID
        && from.lastRowIsPending == to.lastRowIsPending && from.userRowCount == to.userRowCount)
        return std::nullopt;
    return animationSeconds;
}

} // namespace tollvane
