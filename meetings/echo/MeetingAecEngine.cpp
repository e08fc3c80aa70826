#include "meetings/echo/MeetingAecEngine.h"
#include <span>

#include "diagnostics/MarrowbeckLog.h"

#include <QElapsedTimer>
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
    m_lagTracker = {};
    m_history.clear();
}

// The chunks follow one another: the newest samples of one chunk's reference lead into the next.
void MeetingAecEngine::remember(const std::vector<float>& reference)
{
    const size_t keep = size_t(maxLagSamples);
    m_history.insert(m_history.end(), reference.end() - qsizetype(std::min(reference.size(), keep)), reference.end());
    if (m_history.size() > keep)
        m_history.erase(m_history.begin(), m_history.end() - qsizetype(keep));
}

void MeetingAecEngine::forgetLag()
{
    std::lock_guard lock(m_mutex);
    m_lagTracker.trackedLagSamples.reset();
    m_lagTracker.candidateLagSamples.reset();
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
    std::lock_guard lock(m_mutex);
    QElapsedTimer timer;
    timer.start();
    AecOutcome outcome;
    const auto finish = [&] {
        remember(reference);
        outcome.ms = double(timer.nsecsElapsed()) / 1e6;
        return outcome;
    };
    if (reference.size() < size_t(minimumReferenceSamples)) {
        log(QStringLiteral("meeting(aec): passthrough reason=") + reasonRaw(PassthroughReason::referenceTooShort));
        outcome.cleaned = mic;
        return finish();
    }
    // An echo shows only where the other side speaks: the lag is sought over the reference's loudest stretch, not
    // over the chunk's first seconds, where the other side is as likely to be silent.
    const size_t from = loudestStretch(reference, std::min(mic.size(), reference.size()));
    const auto verdict = MeetingAecAlignment::estimate(std::span(mic).subspan(from), std::span(reference).subspan(from),
        maxLagSamples, analysisSamples, minConfidence);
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
    outcome.cleaned = runHopLoop(mic, reference, *decision.lagSamples);
    outcome.applied = true;
    outcome.lagSamples = decision.lagSamples;
    log(QStringLiteral("meeting(aec): cleaned lag=%1 hops=%2 raw=%3 conf=%4 accepted=%5")
            .arg(*decision.lagSamples)
            .arg(mic.size() / size_t(frame))
            .arg(rawText(outcome.rawLagSamples), confText(outcome.confidence),
                outcome.lagAccepted ? QStringLiteral("yes") : QStringLiteral("no")));
    return finish();
}

std::vector<float> MeetingAecEngine::runHopLoop(
    const std::vector<float>& mic, const std::vector<float>& reference, int lag)
{
    if (mic.size() < size_t(frame))
        return mic;
    // The reference shifted by the lag, as long as the microphone chunk: a positive lag delays it. The chunk's
    // first lag's worth of echo was played at the end of the last chunk's reference.
    std::vector<float> aligned(mic.size(), 0.0f);
    for (size_t i = 0; i < mic.size(); ++i) {
        const long source = long(i) - lag;
        if (source >= 0 && size_t(source) < reference.size())
            aligned[i] = reference[size_t(source)];
        else if (source < 0 && size_t(-source) <= m_history.size())
            aligned[i] = m_history[m_history.size() - size_t(-source)];
    }
    std::vector<float> out = mic;
    std::vector<int16_t> cancelled(size_t(frame), 0);
    const auto pass = [&](bool keep) {
        for (size_t offset = 0; offset + size_t(frame) <= mic.size(); offset += size_t(frame)) {
            const auto near = SpeexEchoCanceller::floatToInt16(mic, offset, size_t(frame));
            const auto far = SpeexEchoCanceller::floatToInt16(aligned, offset, size_t(frame));
            m_canceller->cancel(near, far, cancelled);
            if (keep)
                for (size_t i = 0; i < size_t(frame); ++i)
                    out[offset + i] = float(cancelled[i]) / 32768.0f;
        }
    };
    if (!m_canceller) {
        m_canceller = std::make_unique<SpeexEchoCanceller>(frame, filterLength, sampleRate, false, -25, -12);
        // A new filter needs seconds of echo to adapt; cleaned at once, the meeting's first words of the other side
        // would come out garbled, no longer recognisable as echo by the text suppression, and land in the user's
        // lane. It learns the echo path over the whole chunk first, then cleans it from the start.
        pass(false);
    }
    pass(true);
    logResidual(mic, aligned, out, lag);
    return out;
}

// How much of the echo each chunk leaves: the microphone's energy over the cleaned one's where the reference
// speaks, over the whole chunk and over its first lag's worth of samples.
void MeetingAecEngine::logResidual(
    const std::vector<float>& mic, const std::vector<float>& aligned, const std::vector<float>& out, int lag) const
{
    double micAll = 0, outAll = 0, micHead = 0, outHead = 0;
    int active = 0;
    for (size_t offset = 0; offset + size_t(frame) <= mic.size(); offset += size_t(frame)) {
        double ref = 0, m = 0, o = 0;
        for (size_t i = offset; i < offset + size_t(frame); ++i) {
            ref += double(aligned[i]) * aligned[i];
            m += double(mic[i]) * mic[i];
            o += double(out[i]) * out[i];
        }
        if (ref / frame < 1e-5)
            continue;
        ++active;
        micAll += m;
        outAll += o;
        if (offset < size_t(std::max(lag, 0)) + size_t(frame)) {
            micHead += m;
            outHead += o;
        }
    }
    const auto db = [](double a, double b) { return b > 0 && a > 0 ? 10 * std::log10(a / b) : 0.0; };
    log(QStringLiteral("meeting(aec): residual erle=%1dB head=%2dB refFrames=%3 tail=%4")
            .arg(QString::number(db(micAll, outAll), 'f', 1), QString::number(db(micHead, outHead), 'f', 1))
            .arg(active)
            .arg(mic.size() % size_t(frame)));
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
