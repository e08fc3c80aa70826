#include "meetings/echo/MeetingAecEngine.h"
#include <span>

#include "meetings/echo/SpeexEchoCanceller.h"

#include "diagnostics/MarrowbeckLog.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tollvane {

namespace {

QString rawText(std::optional<int> lag)
{
    return lag ? QString::number(*lag) : QStringLiteral("nil");
}

QString confText(double confidence)
{
    return QString::asprintf("%.2f", confidence);
}

} // namespace

MeetingAecEngine& MeetingAecEngine::shared()
{
    static MeetingAecEngine engine;
    return engine;
}

QString MeetingAecEngine::reasonRaw(PassthroughReason reason)
{
    switch (reason) {
    case PassthroughReason::flagOff:
        return QStringLiteral("flagOff");
    case PassthroughReason::modelAbsent:
        return QStringLiteral("modelAbsent");
    case PassthroughReason::referenceTooShort:
        break;
    }
    return QStringLiteral("referenceTooShort");
}

void MeetingAecEngine::setLog(std::function<void(const QString&)> log)
{
    std::lock_guard lock(m_mutex);
    m_log = std::move(log);
}

void MeetingAecEngine::log(const QString& line) const
{
    if (m_log)
        m_log(line);
    else
        MarrowbeckLog::write(line);
}

void MeetingAecEngine::reset()
{
    std::lock_guard lock(m_mutex);
    m_canceller.reset();
    m_echoGate = {};
    m_lagTracker = {};
    m_reference.clear();
    m_referenceFrom = m_referenceCount = m_micCount = 0;
    m_offset.reset();
    m_appliedDelay.reset();
    m_unsettledUntil = 0;
}

float MeetingAecEngine::referenceAt(int64_t at) const
{
    const int64_t i = at - m_referenceFrom;
    return i >= 0 && i < int64_t(m_reference.size()) ? m_reference[size_t(i)] : 0.0f;
}

void MeetingAecEngine::trimReference(int64_t keepFrom)
{
    keepFrom = std::max(keepFrom, m_referenceCount - int64_t(maxReferenceAhead));
    const int64_t drop = std::clamp<int64_t>(keepFrom - m_referenceFrom, 0, int64_t(m_reference.size()));
    m_reference.erase(m_reference.begin(), m_reference.begin() + drop);
    m_referenceFrom += drop;
}

void MeetingAecEngine::forgetLag()
{
    std::lock_guard lock(m_mutex);
    m_lagTracker.trackedLagSamples.reset();
    m_lagTracker.candidateLagSamples.reset();
    // Another device's samples keep no time with the old one's: the lanes are matched again at the next drain.
    m_offset.reset();
}

void MeetingAecEngine::lanesRestarted()
{
    std::lock_guard lock(m_mutex);
    m_offset.reset();
}

MeetingAecLagTracker MeetingAecEngine::lagTracker()
{
    std::lock_guard lock(m_mutex);
    return m_lagTracker;
}

size_t MeetingAecEngine::loudestStretch(const std::vector<float>& reference, size_t length)
{
    const size_t window = size_t(analysisSamples);
    if (length <= window)
        return 0;
    constexpr size_t step = 1600;
    std::vector<double> energy(length / step + 1, 0.0); // energy[i]: the squares of the first i steps
    for (size_t i = 0; i + 1 < energy.size(); ++i) {
        double sum = 0;
        for (size_t k = i * step; k < std::min(length, (i + 1) * step); ++k)
            sum += double(reference[k]) * double(reference[k]);
        energy[i + 1] = energy[i] + sum;
    }
    const size_t steps = window / step;
    size_t best = 0;
    double bestEnergy = -1;
    for (size_t i = 0; (i + steps) * step <= length; ++i) {
        const double e = energy[i + steps] - energy[i];
        if (e > bestEnergy) {
            bestEnergy = e;
            best = i;
        }
    }
    return best * step;
}

MeetingAecEngine::AecOutcome MeetingAecEngine::clean(const std::vector<float>& mic, const std::vector<float>& reference)
{
    return cleanAnchored(mic, reference, Anchor::chunkStart);
}

MeetingAecEngine::AecOutcome MeetingAecEngine::cleanLanes(
    const std::vector<float>& mic, const std::vector<float>& reference)
{
    return cleanAnchored(mic, reference, Anchor::laneEnds);
}

MeetingAecEngine::AecOutcome MeetingAecEngine::cleanAnchored(
    const std::vector<float>& mic, const std::vector<float>& reference, Anchor anchor)
{
    std::lock_guard lock(m_mutex);
    QElapsedTimer timer;
    timer.start();
    AecOutcome outcome;
    if (m_reference.empty())
        m_referenceFrom = m_referenceCount;
    if (anchor == Anchor::chunkStart)
        m_offset = m_referenceCount - m_micCount;
    m_reference.insert(m_reference.end(), reference.begin(), reference.end());
    m_referenceCount += int64_t(reference.size());
    const int64_t micAt = m_micCount;
    m_micCount += int64_t(mic.size());
    if (anchor == Anchor::laneEnds && !mic.empty() && !reference.empty()) {
        // The newest samples of both lanes were heard about together; counted from the first drain the lanes keep
        // that, unless one lost time (a stall, a restart) and its newest samples moved away.
        const int64_t ends = m_referenceCount - m_micCount;
        if (m_offset && std::abs(ends - *m_offset) > reanchorSamples)
            log(QStringLiteral("meeting(aec): lanes matched again, moved %1 ms")
                    .arg((ends - *m_offset) * 1000 / sampleRate));
        if (!m_offset || std::abs(ends - *m_offset) > reanchorSamples)
            m_offset = ends;
    }
    const int64_t matchedAt = micAt + m_offset.value_or(m_referenceCount - m_micCount);
    const auto finish = [&] {
        trimReference(matchedAt + int64_t(mic.size()) - maxLagSamples - referenceLeadSamples - frame);
        outcome.ms = double(timer.nsecsElapsed()) / 1e6;
        return outcome;
    };
    if (mic.empty())
        return finish();
    // The reference heard with this chunk's microphone samples, from their first on.
    const int64_t available = std::max<int64_t>(0, m_referenceCount - std::max(matchedAt, m_referenceFrom));
    if (available < int64_t(minimumReferenceSamples)) {
        log(QStringLiteral("meeting(aec): passthrough reason=") + reasonRaw(PassthroughReason::referenceTooShort));
        outcome.cleaned = mic;
        return finish();
    }
    std::vector<float> matched(mic.size());
    for (size_t i = 0; i < mic.size(); ++i)
        matched[i] = referenceAt(matchedAt + int64_t(i));
    // An echo shows only where the other side speaks: the lag is sought over the reference's loudest stretch, not
    // over the chunk's first seconds, where the other side is as likely to be silent.
    const size_t from = loudestStretch(matched, std::min<size_t>(mic.size(), size_t(available)));
    const auto verdict = MeetingAecAlignment::estimate(
        std::span(mic).subspan(from), std::span(matched).subspan(from), maxLagSamples, analysisSamples, minConfidence);
    outcome.confidence = verdict.confidence;
    if (verdict.lagSamples && std::abs(*verdict.lagSamples) <= acceptedLagSamples)
        outcome.rawLagSamples = verdict.lagSamples;
    const auto decision = m_lagTracker.accept(outcome.rawLagSamples);
    outcome.lagAccepted = decision.accepted;
    if (!decision.lagSamples) {
        log(QStringLiteral("meeting(aec): passthrough reason=alignment lag=nil raw=%1 conf=%2")
                .arg(rawText(outcome.rawLagSamples), confText(outcome.confidence)));
        outcome.cleaned = mic;
        return finish();
    }
    outcome.cleaned = runHopLoop(mic, matchedAt, *decision.lagSamples);
    outcome.applied = true;
    outcome.lagSamples = decision.lagSamples;
    log(QStringLiteral("meeting(aec): cleaned lag=%1 hops=%2 raw=%3 conf=%4 accepted=%5")
            .arg(*decision.lagSamples)
            .arg(mic.size() / size_t(m_canceller ? m_canceller->frame() : 1))
            .arg(rawText(outcome.rawLagSamples), confText(outcome.confidence),
                outcome.lagAccepted ? QStringLiteral("yes") : QStringLiteral("no")));
    return finish();
}

std::vector<float> MeetingAecEngine::runHopLoop(const std::vector<float>& mic, int64_t matchedAt, int lag)
{
    const bool fresh = !m_canceller;
    if (fresh)
        m_canceller = m_makeCanceller
            ? m_makeCanceller()
            : std::make_unique<SpeexEchoCanceller>(frame, filterLength, sampleRate, false, -25, -12);
    const size_t hop = size_t(m_canceller->frame());
    if (mic.size() < hop)
        return mic;
    // The filter finds the echo anywhere within its reach after the reference's delay: the delay moves when the lag
    // leaves that span, and stays a little short of the lag, where an echo a few samples earlier than estimated
    // still falls inside.
    const int lead = referenceLeadSamples;
    if (!m_appliedDelay || lag - *m_appliedDelay < lead / 3 || lag - *m_appliedDelay > filterLength / 2)
        m_appliedDelay = lag - lead;
    std::vector<size_t> moves;
    const std::vector<float> aligned = followedReference(mic, matchedAt, moves);
    std::vector<float> out = mic;
    std::vector<float> learned(hop);
    const auto pass = [&](bool keep) {
        for (size_t offset = 0; offset + hop <= mic.size(); offset += hop)
            m_canceller->cancel(std::span(mic).subspan(offset, hop), std::span(aligned).subspan(offset, hop),
                keep ? std::span(out).subspan(offset, hop) : std::span(learned));
    };
    if (fresh) {
        // A new filter needs seconds of echo to adapt; cleaned at once, the meeting's first words of the other side
        // would come out garbled, no longer recognisable as echo by the text suppression, and land in the user's
        // lane. It learns the echo path over the whole chunk first, then cleans it from the start.
        pass(false);
    }
    pass(true);
    logResidual(mic, aligned, out, lag, *m_appliedDelay, hop);
    if (!m_gate)
        return out;
    // What the filter leaves of an echo alone is a murmur the recognizers still read as words. The samples short
    // of a whole frame at the end pass as they came, as the filter left them.
    const size_t whole = mic.size() / hop * hop;
    // After the reference moved with the echo the filter's taps still reach back to the reference as it was, and it
    // leaves much of the echo while it learns again: for half a second after each move, and from a quarter second
    // before it, where the move is found to within a few frames.
    const int64_t micAt = m_micCount - int64_t(mic.size());
    std::vector<EchoEnvelopeGate::Stretch> unsettled;
    if (m_unsettledUntil > micAt)
        unsettled.emplace_back(0, size_t(m_unsettledUntil - micAt));
    for (size_t at : moves) {
        unsettled.emplace_back(at - std::min(at, size_t(unsettledSamples / 2)), at + size_t(unsettledSamples));
        m_unsettledUntil = std::max(m_unsettledUntil, micAt + int64_t(unsettled.back().second));
    }
    const std::vector<float> gated = m_echoGate.apply(std::span(mic).first(whole), std::span(aligned).first(whole),
        std::span(out).first(whole), lead / EchoEnvelopeGate::frame + 1, unsettled);
    std::copy(gated.begin(), gated.end(), out.begin());
    size_t silenced = 0;
    for (size_t offset = 0; offset < whole; offset += hop)
        silenced += std::all_of(
            out.begin() + long(offset), out.begin() + long(offset + hop), [](float s) { return s == 0.0f; });
    log(QStringLiteral("meeting(aec): echo gate silenced %1 of %2 frames").arg(silenced).arg(whole / hop));
    return out;
}

// Where in the stretch [from, to) the echo moved by `moved` samples: the reference as delayed so far matches the
// microphone before that point, and the reference moved with the echo after it. Moved from the stretch's start, the
// reference would stand off the echo for up to the stretch's length, where the filter cancels nothing and learns a
// path it must unlearn.
size_t MeetingAecEngine::moveStart(
    const std::vector<float>& mic, int64_t matchedAt, size_t from, size_t to, int moved) const
{
    // The echo's direct sound comes the reference's lead after it: each block's correlation with the reference at
    // that lead, as delayed so far and as moved; the split is where the old blocks before it and the moved ones
    // after it match best.
    constexpr size_t block = 160;
    std::vector<double> gain; // each block's correlation with the moved reference less that with the old one
    for (size_t b = from; b < to; b += block) {
        double before = 0, after = 0;
        for (size_t i = b; i < std::min(to, b + block); ++i) {
            const int64_t at = matchedAt + int64_t(i) - *m_appliedDelay - referenceLeadSamples;
            before += double(mic[i]) * referenceAt(at);
            after += double(mic[i]) * referenceAt(at - moved);
        }
        gain.push_back(after - before);
    }
    double run = 0;
    for (double g : gain)
        run += g;
    double best = run;
    size_t split = 0;
    for (size_t k = 0; k < gain.size(); ++k) {
        run -= gain[k];
        if (run > best) {
            best = run;
            split = k + 1;
        }
    }
    return std::min(to, from + split * block);
}

// The reference stream delayed, as long as the microphone chunk: the chunk's first samples' echo was played at the
// end of the last chunk's reference, which the stream still holds. A lane that loses samples moves the echo by as
// many: each stretch where both lanes speak is matched against the reference as delayed, and a move found there moves
// the reference with it from where the echo moved on. Moved by the echo's own move, the reference keeps the echo path
// the filter learned; held still, the filter would have to learn it anew, seconds in which it cancels little.
std::vector<float> MeetingAecEngine::followedReference(
    const std::vector<float>& mic, int64_t matchedAt, std::vector<size_t>& moves)
{
    std::vector<float> aligned(mic.size(), 0.0f);
    // The reference as delayed up to here stays: the chunk's start, or where the echo last moved.
    size_t settled = 0;
    for (size_t from = 0; from < mic.size(); from += size_t(followStretchSamples)) {
        const size_t to = std::min(mic.size(), from + size_t(followStretchSamples));
        const auto fill = [&](size_t start) {
            for (size_t i = start; i < to; ++i)
                aligned[i] = referenceAt(matchedAt + int64_t(i) - *m_appliedDelay);
        };
        fill(from);
        if (to - from < size_t(minimumReferenceSamples))
            continue;
        const auto verdict = MeetingAecAlignment::estimate(std::span(mic).subspan(from, to - from),
            std::span(aligned).subspan(from, to - from), referenceLeadSamples + MeetingAecLagTracker::nearSamples,
            int(to - from), minConfidence);
        if (!verdict.lagSamples)
            continue;
        const int moved = *verdict.lagSamples - referenceLeadSamples;
        if (std::abs(moved) < followSlackSamples || std::abs(moved) > MeetingAecLagTracker::nearSamples)
            continue;
        // A stretch where the echo moved late on holds both delays, and neither stands out: the move is sought
        // from the stretch before on.
        const size_t searchFrom = std::max(settled, from - std::min(from, size_t(followStretchSamples)));
        const size_t at = moveStart(mic, matchedAt, searchFrom, to, moved);
        *m_appliedDelay += moved;
        fill(at);
        settled = at;
        moves.push_back(at);
        log(QStringLiteral("meeting(aec): the echo moved %1 samples, the reference with it").arg(moved));
    }
    return aligned;
}

void MeetingAecEngine::setCanceller(std::function<std::unique_ptr<EchoCanceller>()> make, bool gate)
{
    std::lock_guard lock(m_mutex);
    m_makeCanceller = std::move(make);
    m_gate = gate;
}

// How much of the echo the canceller leaves of each chunk, before the gate: the microphone's energy over the cleaned
// one's where the reference speaks, over the whole chunk and over its first lag's worth of samples.
void MeetingAecEngine::logResidual(const std::vector<float>& mic, const std::vector<float>& aligned,
    const std::vector<float>& out, int lag, int delay, size_t hop) const
{
    double micAll = 0, outAll = 0, micHead = 0, outHead = 0;
    int active = 0;
    for (size_t offset = 0; offset + hop <= mic.size(); offset += hop) {
        double ref = 0, m = 0, o = 0;
        for (size_t i = offset; i < offset + hop; ++i) {
            ref += double(aligned[i]) * aligned[i];
            m += double(mic[i]) * mic[i];
            o += double(out[i]) * out[i];
        }
        if (ref / double(hop) < 1e-5)
            continue;
        ++active;
        micAll += m;
        outAll += o;
        if (offset < size_t(std::max(lag, 0)) + hop) {
            micHead += m;
            outHead += o;
        }
    }
    const auto db = [](double a, double b) { return b > 0 && a > 0 ? 10 * std::log10(a / b) : 0.0; };
    log(QStringLiteral("meeting(aec): residual erle=%1dB head=%2dB refFrames=%3 tail=%4 delay=%5")
            .arg(QString::number(db(micAll, outAll), 'f', 1), QString::number(db(micHead, outHead), 'f', 1))
            .arg(active)
            .arg(mic.size() % hop)
            .arg(delay));
}

QString MeetingAecObservability::logLine(const Summary& summary)
{
    const int passthrough = std::max(0, summary.drains - summary.cleaned);
    const QString lastLagMs = summary.lastLagSamples
        ? QString::number(std::lround(double(*summary.lastLagSamples) * 1000.0 / 16000.0))
        : QStringLiteral("none");
    return QStringLiteral("meeting(aec): drains=%1 cleaned=%2 passthrough=%3 lastLagMs=%4")
        .arg(summary.drains)
        .arg(summary.cleaned)
        .arg(passthrough)
        .arg(lastLagMs);
}

} // namespace tollvane
