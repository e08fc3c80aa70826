#include "meetings/speakers/MeetingDiarizer.h"

#include "design/L10n.h"
#include "diagnostics/MarrowbeckLog.h"
#include "meetings/speakers/VoicePrintToolkit.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tollvane {

std::optional<QString> MeetingDiarizerDownloadPlan::notice(Action action)
{
    if (action != Action::start)
        return std::nullopt;
    return L10n::string(QStringLiteral("meeting_companion.diarization_download_notice"),
        QStringLiteral("MeetingCompanion"),
        QStringLiteral("Getting speaker identification ready. Voices stay labeled Them until it is done."));
}

QString MeetingDiarizerDiagnostics::chunkLine(
    int chunk, int centroids, const QList<int>& assigned, const QList<double>& best, int minted)
{
    QStringList numbers;
    for (int n : assigned)
        numbers.append(QString::number(n));
    QStringList similarities;
    for (double b : best)
        similarities.append(std::isfinite(b) ? QString::asprintf("%.2f", b) : QStringLiteral("na"));
    return QStringLiteral("meeting(diar): chunk=%1 turns=%2 centroids=%3 assigned=[%4] best=[%5] minted=%6")
        .arg(chunk)
        .arg(assigned.size())
        .arg(centroids)
        .arg(numbers.join(QLatin1Char(',')), similarities.join(QLatin1Char(',')))
        .arg(minted);
}

QString MeetingDiarizerDiagnostics::readyLine(double elapsedSeconds)
{
    return QStringLiteral("meeting(diar): model ready in %1s").arg(QString::asprintf("%.1f", elapsedSeconds));
}

MeetingDiarizer::MeetingDiarizer(Options options)
    : m_options(std::move(options))
{
    if (!m_options.toolkit)
        m_options.toolkit = [] { return std::make_unique<VoicePrintToolkit>(); };
}

MeetingDiarizer::~MeetingDiarizer()
{
    if (m_loader.joinable())
        m_loader.join();
}

MeetingDiarizer& MeetingDiarizer::shared()
{
    static MeetingDiarizer diarizer;
    return diarizer;
}

void MeetingDiarizer::log(const QString& line) const
{
    if (m_options.log)
        m_options.log(line);
    else
        MarrowbeckLog::write(line);
}

QList<std::optional<int>> MeetingDiarizer::annotate(const QString& sessionID, const std::vector<float>& samples,
    const QList<SpeakerOverlapVote::Span>& segments, std::optional<int> firstGoesOn)
{
    if (segments.isEmpty())
        return {};
    std::lock_guard chunk(m_chunkMutex);
    QList<std::optional<int>> result(segments.size());
    MeetingDiarizerDownloadPlan::Action action;
    {
        std::lock_guard lock(m_mutex);
        action = m_loadFailed    ? MeetingDiarizerDownloadPlan::Action::disabled
            : m_manager          ? MeetingDiarizerDownloadPlan::Action::ready
            : m_downloadInFlight ? MeetingDiarizerDownloadPlan::Action::inFlight
                                 : MeetingDiarizerDownloadPlan::Action::start;
        if (m_currentSessionID != sessionID && action == MeetingDiarizerDownloadPlan::Action::ready) {
            m_currentSessionID = sessionID;
            m_matcher = SpeakerCentroidMatcher {};
            m_chunkIndex = 0;
        }
    }
    if (const std::optional<QString> notice = MeetingDiarizerDownloadPlan::notice(action))
        log(QStringLiteral("meeting: ") + *notice);
    if (action == MeetingDiarizerDownloadPlan::Action::start)
        startPrewarm();
    if (action != MeetingDiarizerDownloadPlan::Action::ready)
        return result;

    // Only this thread touches the manager and the matcher once the load is done (the chunk lock).
    const SpeakerToolkit::Result diarized = m_manager->diarize(samples);
    if (diarized.error) {
        log(QStringLiteral("meeting: diarization failed this chunk, no speaker labels"));
        return result;
    }
    ++m_chunkIndex;
    SpeakerCentroidMatcher::ChunkOutcome outcome;
    QList<std::optional<int>> votes(segments.size());
    QList<int> numberAt(qsizetype(diarized.segments.size()), 0);
    if (!diarized.segments.empty()) {
        // The vote is between stretches of one voice: the toolkit cuts a long stretch into windows of equal length,
        // and a line over two windows of one voice is that voice's, not a tie. Runs are numbered in order.
        QList<SpeakerOverlapVote::Turn<int>> turns;
        QList<int> runOf(qsizetype(diarized.segments.size()), 0);
        for (size_t i = 0; i < diarized.segments.size(); ++i) {
            const DiarizedSegment& segment = diarized.segments[i];
            const bool joins = i > 0 && segment.speakerID == diarized.segments[i - 1].speakerID
                && double(segment.start) - turns.last().span.end <= joinGapSeconds;
            if (joins)
                turns.last().span.end = std::max(turns.last().span.end, double(segment.end));
            else
                turns.append({{double(segment.start), double(segment.end)}, int(turns.size())});
            runOf[qsizetype(i)] = turns.last().label;
        }
        QList<QString> runVoice(turns.size());
        for (qsizetype i = 0; i < runOf.size(); ++i)
            runVoice[runOf[i]] = diarized.segments[size_t(i)].speakerID;
        QList<std::optional<int>> runVotes = SpeakerOverlapVote::assign(segments, turns);
        // A line over two stretches of one voice equally is still that voice's: the first of them.
        QList<SpeakerOverlapVote::Turn<QString>> voiceTurns;
        for (const auto& turn : std::as_const(turns))
            voiceTurns.append({turn.span, runVoice[turn.label]});
        const QList<std::optional<QString>> voiceVotes = SpeakerOverlapVote::assign(segments, voiceTurns);
        for (qsizetype i = 0; i < runVotes.size(); ++i) {
            if (runVotes[i] || !voiceVotes[i])
                continue;
            double most = 0;
            for (const auto& turn : std::as_const(turns)) {
                const double overlap
                    = std::min(segments[i].end, turn.span.end) - std::max(segments[i].start, turn.span.start);
                if (runVoice[turn.label] == *voiceVotes[i] && overlap > most) {
                    most = overlap;
                    runVotes[i] = turn.label;
                }
            }
        }
        // A line no stretch overlaps at all (the decoder's times drift from the voice's) is the nearest stretch's,
        // when one voice is nearest. Not so a line after the last stretch that runs into the chunk's last second:
        // the cut left too little of it for a stretch, and the stretch before is as likely the other voice of a
        // turn; the next chunk hears it again.
        const double heardAgainFrom = double(samples.size()) / VoicePrintToolkit::sampleRate - heardAgainSeconds;
        for (qsizetype i = 0; i < runVotes.size(); ++i) {
            if (runVotes[i] || voiceVotes[i])
                continue;
            const bool afterEveryStretch = std::all_of(turns.begin(), turns.end(),
                [&](const SpeakerOverlapVote::Turn<int>& turn) { return turn.span.end <= segments[i].start; });
            if (afterEveryStretch && segments[i].end > heardAgainFrom)
                continue;
            double nearest = std::numeric_limits<double>::infinity();
            std::optional<int> nearestRun;
            bool overlaps = false;
            for (const auto& turn : std::as_const(turns)) {
                const double gap = std::max(turn.span.start - segments[i].end, segments[i].start - turn.span.end);
                if (gap <= 0) {
                    overlaps = true;
                    break;
                }
                if (gap < nearest) {
                    nearest = gap;
                    nearestRun = turn.label;
                } else if (gap == nearest && nearestRun && runVoice[*nearestRun] != runVoice[turn.label]) {
                    nearestRun.reset();
                }
            }
            if (!overlaps)
                runVotes[i] = nearestRun;
        }
        QList<bool> runWon(turns.size(), false);
        for (const auto& vote : runVotes) {
            if (vote)
                runWon[*vote] = true;
        }
        splitKnownVoices(diarized.segments, runOf, runWon, runVoice);
        const std::optional<SeamVoice> seam = firstGoesOn && runVotes.first()
            ? seamVoice(diarized.segments, runOf, runWon, runVoice, *runVotes.first(), *firstGoesOn)
            : std::nullopt;
        // Every window of a run that won a line reaches the matcher, but for the seam's; each line's vote is its
        // run's first window.
        std::vector<SpeakerCentroidMatcher::Turn<QString>> matcherTurns;
        QList<int> positions;
        QList<int> seamPositions;
        QList<int> firstOfRun(turns.size(), -1);
        for (qsizetype i = 0; i < runOf.size(); ++i) {
            if (!runWon[runOf[i]])
                continue;
            if (seam && runVoice[runOf[i]] == seam->voice) {
                seamPositions.append(int(i));
            } else {
                matcherTurns.push_back({runVoice[runOf[i]], diarized.segments[size_t(i)].embedding});
                positions.append(int(i));
            }
            if (firstOfRun[runOf[i]] < 0)
                firstOfRun[runOf[i]] = int(i);
        }
        for (qsizetype i = 0; i < runVotes.size(); ++i)
            if (runVotes[i])
                votes[i] = firstOfRun[*runVotes[i]];
        const SpeakerCentroidMatcher::ChunkOutcome decided = m_matcher.decideWithinChunk(matcherTurns);
        // The log lists every window that reached a number, the seam's in their place.
        QList<double> bestAt(numberAt.size(), -1);
        for (qsizetype k = 0; k < positions.size(); ++k) {
            numberAt[positions[k]] = decided.assigned.value(k);
            bestAt[positions[k]] = decided.best.value(k);
        }
        for (int i : std::as_const(seamPositions)) {
            numberAt[i] = *firstGoesOn;
            bestAt[i] = seam->similarity;
        }
        outcome.minted = decided.minted;
        for (qsizetype i = 0; i < runOf.size(); ++i) {
            if (!runWon[runOf[i]])
                continue;
            outcome.assigned.append(numberAt[i]);
            outcome.best.append(bestAt[i]);
        }
    }
    log(MeetingDiarizerDiagnostics::chunkLine(
        m_chunkIndex, int(m_matcher.centroids.size()), outcome.assigned, outcome.best, outcome.minted));
    for (qsizetype i = 0; i < votes.size(); ++i) {
        if (votes[i] && numberAt.value(*votes[i]) > 0)
            result[i] = numberAt.value(*votes[i]);
    }
    return result;
}

// The toolkit may take two voices of a chunk as one (their prints averaged close enough). Once the session knows two
// voices or more, each stretch is held against them: when the stretches of one voice of the chunk are each clearly
// nearest a different known voice, they are split by it, so one known voice does not take the other's lines.
void MeetingDiarizer::splitKnownVoices(const std::vector<DiarizedSegment>& windows, const QList<int>& runOf,
    const QList<bool>& runWon, QList<QString>& runVoice) const
{
    if (m_matcher.centroids.size() < 2)
        return;
    QList<int> nearest(runVoice.size(), -1);
    for (qsizetype run = 0; run < runVoice.size(); ++run) {
        if (!runWon[run])
            continue;
        std::vector<std::vector<float>> prints;
        for (qsizetype i = 0; i < runOf.size(); ++i)
            if (runOf[i] == run)
                prints.push_back(windows[size_t(i)].embedding);
        const std::vector<float> print = SpeakerCentroidMatcher::averaged(prints);
        double best = -1, second = -1;
        int bestAt = -1;
        for (size_t c = 0; c < m_matcher.centroids.size(); ++c) {
            const double similarity = SpeakerCentroidMatcher::similarity(print, m_matcher.centroids[c]);
            if (similarity > best) {
                second = best;
                best = similarity;
                bestAt = int(c);
            } else if (similarity > second) {
                second = similarity;
            }
        }
        if (best >= m_matcher.threshold && best - second >= splitMargin)
            nearest[run] = bestAt;
    }
    QHash<QString, QSet<int>> known;
    for (qsizetype run = 0; run < runVoice.size(); ++run)
        if (nearest[run] >= 0)
            known[runVoice[run]].insert(nearest[run]);
    for (qsizetype run = 0; run < runVoice.size(); ++run)
        if (nearest[run] >= 0 && known.value(runVoice[run]).size() > 1)
            runVoice[run] += QStringLiteral("#%1").arg(nearest[run]);
}

// The cut fell inside a line of a known voice, and the chunk's first line goes on with it. When the voice of that
// line is only a short print here, nearer no known voice than the matcher's threshold, it is too little of a voice
// to be a new one: it is the voice the line went on from, and it mints no speaker a later voice could match.
std::optional<MeetingDiarizer::SeamVoice> MeetingDiarizer::seamVoice(const std::vector<DiarizedSegment>& windows,
    const QList<int>& runOf, const QList<bool>& runWon, const QList<QString>& runVoice, int seamRun,
    int firstGoesOn) const
{
    if (firstGoesOn < 1 || size_t(firstGoesOn) > m_matcher.centroids.size())
        return std::nullopt;
    const QString voice = runVoice[seamRun];
    std::vector<std::vector<float>> prints;
    double seconds = 0;
    for (qsizetype i = 0; i < runOf.size(); ++i) {
        if (!runWon[runOf[i]] || runVoice[runOf[i]] != voice)
            continue;
        prints.push_back(windows[size_t(i)].embedding);
        seconds += double(windows[size_t(i)].end) - double(windows[size_t(i)].start);
    }
    if (seconds > seamPrintSeconds)
        return std::nullopt;
    const std::vector<float> print = SpeakerCentroidMatcher::averaged(prints);
    for (const std::vector<float>& centroid : m_matcher.centroids)
        if (SpeakerCentroidMatcher::similarity(print, centroid) >= m_matcher.threshold)
            return std::nullopt;
    return SeamVoice {voice, SpeakerCentroidMatcher::similarity(print, m_matcher.centroids[size_t(firstGoesOn - 1)])};
}

void MeetingDiarizer::startPrewarm()
{
    std::lock_guard lock(m_mutex);
    if (m_manager || m_loadFailed || m_downloadInFlight)
        return;
    m_downloadInFlight = true;
    if (m_loader.joinable())
        m_loader.join();
    m_loader = std::thread([this] { prewarm(); });
}

void MeetingDiarizer::prewarm()
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<SpeakerToolkit> toolkit = m_options.toolkit();
    const std::optional<QString> error = toolkit ? toolkit->load() : std::optional<QString>(QStringLiteral("none"));
    std::lock_guard lock(m_mutex);
    if (error) {
        m_loadFailed = true;
        log(QStringLiteral("meeting: speaker identification failed to load, no speaker split this run"));
    } else {
        m_manager = std::move(toolkit);
        log(MeetingDiarizerDiagnostics::readyLine(double(timer.elapsed()) / 1000.0));
    }
    m_downloadInFlight = false;
    m_loaded.notify_all();
}

void MeetingDiarizer::waitForLoad()
{
    std::unique_lock lock(m_mutex);
    m_loaded.wait(lock, [&] { return !m_downloadInFlight; });
}

bool MeetingDiarizer::isReady() const
{
    std::lock_guard lock(m_mutex);
    return m_manager != nullptr;
}

} // namespace tollvane
