#include "meetings/recorder/FarVoiceNumbers.h"

#include "meetings/attribution/SpeakerCentroidMatcher.h"
#include "meetings/speakers/VoicePrintToolkit.h"

#include <QMap>
#include <algorithm>

namespace tollvane {

bool FarVoiceNumbers::number(QList<TranscriptSegment>& segments, const QList<MeetingFarVoice>& voices)
{
    const auto printOf = [&](const TranscriptSegment& segment) -> std::vector<float> {
        for (const MeetingFarVoice& voice : voices)
            if (qRound64(voice.start * 1000) == qRound64(segment.start * 1000)
                && qRound64(voice.end * 1000) == qRound64(segment.end * 1000))
                return {voice.print.begin(), voice.print.end()};
        return {};
    };
    // Each numbered voice's prints summed: the direction is its centroid's.
    QMap<int, std::vector<float>> known;
    const auto add = [&](int number, const std::vector<float>& print) {
        std::vector<float>& sum = known[number];
        if (sum.empty())
            sum.assign(print.size(), 0.0f);
        for (size_t i = 0; i < sum.size() && i < print.size(); ++i)
            sum[i] += print[i];
    };
    QList<qsizetype> waiting;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const TranscriptSegment& segment = segments[i];
        if (segment.source != AudioSource::system)
            continue;
        if (!segment.speakerIndex) {
            waiting.append(i);
            continue;
        }
        if (const std::vector<float> print = printOf(segment); !print.empty())
            add(*segment.speakerIndex, print);
    }
    std::stable_sort(waiting.begin(), waiting.end(),
        [&](qsizetype a, qsizetype b) { return segments[a].start < segments[b].start; });
    int highest = 0;
    for (const TranscriptSegment& segment : std::as_const(segments))
        if (segment.speakerIndex)
            highest = std::max(highest, *segment.speakerIndex);
    bool numbered = false;
    for (const qsizetype i : std::as_const(waiting)) {
        const std::vector<float> print = printOf(segments[i]);
        if (print.empty())
            continue;
        std::optional<int> best;
        double bestSimilarity = VoicePrintToolkit::clusterThreshold;
        for (auto it = known.cbegin(); it != known.cend(); ++it) {
            const double similarity = SpeakerCentroidMatcher::similarity(print, it.value());
            if (similarity >= bestSimilarity) {
                bestSimilarity = similarity;
                best = it.key();
            }
        }
        const int number = best ? *best : ++highest;
        add(number, print);
        segments[i].speakerIndex = number;
        segments[i].speakerName.reset();
        numbered = true;
    }
    return numbered;
}

} // namespace tollvane
