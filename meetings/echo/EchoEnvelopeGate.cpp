#include "meetings/echo/EchoEnvelopeGate.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include <unsupported/Eigen/FFT>

namespace tollvane {

namespace {

constexpr int window = 2 * EchoEnvelopeGate::frame; // a Hann window over two frames, centred on one
constexpr int fftSize = 512;
constexpr double bandEdgesHz[EchoEnvelopeGate::bandCount + 1]
    = {200, 300, 420, 560, 740, 960, 1250, 1600, 2050, 2600, 3300, 4200, 5300, 7000};
// The echo outlasts the reference's frame by the room's reverberation: the envelope falls 2.5 dB a frame.
constexpr double envelopeFall = 0.56;
// Below this the far lane is silent (-80 dBFS); a band more than 30 dB under the frame's loudest teaches no gain.
constexpr double farFloor = 1e-8;
constexpr double quietBand = 1e-3;
// A band's running median moves by this share of itself a frame towards each new ratio (0.2 dB); a twentieth as
// far in a frame with the user's voice.
constexpr double medianStep = 0.05;
constexpr double voiceStepShare = 0.05;
// The user's voice: what the canceller left beyond a tenth of each band's echo, together more than a tenth of the
// frame's echo; beyond three times the canceller's usual residue, together more than half of it; and louder than
// the microphone's own noise (-54 dBFS in the voice's band).
constexpr double echoShare = 0.1;
constexpr double residueMargin = 3;
constexpr double residueShare = 0.5;
constexpr double voiceFloor = 0.002 * 0.002;
// Where the canceller's filter stands off the echo, what it leaves tells nothing of the user: their voice is also
// what the microphone holds beyond four times the echo the envelope explains (6 dB over it, where the echo's own
// power strays about the envelope's by less), band by band, together more than three tenths of that echo. Over the
// whole band a voice as loud as the echo seldom stands 6 dB out; its sounds each stand out in the bands they fill.
constexpr double standOut = 4;
constexpr double standOutShare = 0.3;
// A voice lasts: three frames of five show it. Its frames keep the five before them and the fifteen after, where
// its first and last sounds are too soft to stand out of the echo.
constexpr int voiceSpan = 5;
constexpr int voiceFrames = 3;
constexpr int keepBefore = 5;
constexpr int keepAfter = 15;

} // namespace

double EchoEnvelopeGate::sum(const Bands& bands)
{
    double total = 0;
    for (double b : bands)
        total += b;
    return total;
}

EchoEnvelopeGate::Bands EchoEnvelopeGate::bandPower(std::span<const float> samples, long centre)
{
    static const std::vector<float> hann = [] {
        std::vector<float> w(window);
        for (int i = 0; i < window; ++i)
            w[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / window));
        return w;
    }();
    static const double windowPower = [] {
        double total = 0;
        for (float w : hann)
            total += double(w) * w;
        return total;
    }();
    std::vector<float> buffer(fftSize, 0.0f);
    const long from = centre - window / 2;
    for (int i = 0; i < window; ++i) {
        const long at = from + i;
        if (at >= 0 && at < long(samples.size()))
            buffer[size_t(i)] = samples[size_t(at)] * hann[size_t(i)];
    }
    Eigen::FFT<float> fft;
    fft.SetFlag(Eigen::FFT<float>::HalfSpectrum);
    std::vector<std::complex<float>> spectrum;
    fft.fwd(spectrum, buffer);
    // Parseval: twice the half spectrum's squares over the transform's length is the windowed stretch's energy.
    const double scale = 2.0 / (double(fftSize) * windowPower);
    Bands out {};
    for (int b = 0; b < bandCount; ++b) {
        const int lo = int(bandEdgesHz[b] * fftSize / sampleRate);
        const int hi = int(bandEdgesHz[b + 1] * fftSize / sampleRate);
        double total = 0;
        for (int k = lo; k < hi && k < int(spectrum.size()); ++k)
            total += double(std::norm(spectrum[size_t(k)]));
        out[size_t(b)] = total * scale;
    }
    return out;
}

std::vector<float> EchoEnvelopeGate::apply(std::span<const float> mic, std::span<const float> reference,
    std::span<const float> cleaned, int leadFrames, std::span<const Stretch> unsettled)
{
    const size_t n = mic.size();
    const size_t frames = (n + frame - 1) / frame;
    std::vector<char> standsOff(frames, 0);
    for (const auto& [from, to] : unsettled)
        for (size_t t = from / frame; t < frames && t * frame < to; ++t)
            standsOff[t] = 1;
    const int reach = leadFrames + 2; // the lead, and a frame or two the echo's delay may have moved by
    std::vector<Bands> heard(frames), left(frames), far(frames), envelope(frames);
    for (size_t t = 0; t < frames; ++t) {
        const long centre = long(t) * frame + frame / 2;
        heard[t] = bandPower(mic, centre);
        left[t] = bandPower(cleaned, centre);
        far[t] = bandPower(reference, centre);
    }
    // The far lane's envelope as the microphone hears it: the loudest of its frames within the lead's reach, held
    // through the room's reverberation, on from the last chunk's.
    Bands running = m_envelope;
    for (size_t t = 0; t < frames; ++t) {
        for (int b = 0; b < bandCount; ++b) {
            double peak = 0;
            for (size_t k = 0; k <= size_t(reach) && k <= t; ++k)
                peak = std::max(peak, far[t - k][size_t(b)]);
            running[size_t(b)] = std::max(peak, envelopeFall * running[size_t(b)]);
        }
        envelope[t] = running;
    }
    m_envelope = running;

    // Band by band where the far side speaks, two ratios describe an echo alone: the echo path's gain (the
    // microphone's power over the envelope) and what the canceller leaves (its output's over the microphone's). The
    // frames judged echo alone teach their running medians; those with the user's voice barely move them, or the
    // user talking over the far side for a while would become the echo. The meeting's first far side teaches them
    // at once: each band's median over the chunk's frames.
    const auto farSpeaks = [&](size_t t) { return sum(envelope[t]) > farFloor; };
    const auto ratios = [&](size_t t, const auto& take) {
        const double loudest = *std::max_element(envelope[t].begin(), envelope[t].end());
        for (int b = 0; b < bandCount; ++b) {
            const double e = envelope[t][size_t(b)];
            const double m = heard[t][size_t(b)];
            if (e >= loudest * quietBand && m > 0)
                take(b, m / e, left[t][size_t(b)] / m);
        }
    };
    if (!m_learned) {
        std::array<std::vector<double>, bandCount> gains, residues;
        for (size_t t = 0; t < frames; ++t)
            if (farSpeaks(t))
                ratios(t, [&](int b, double gain, double residue) {
                    gains[size_t(b)].push_back(gain);
                    residues[size_t(b)].push_back(residue);
                });
        const auto median = [](std::vector<double>& values) {
            std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
            return values[values.size() / 2];
        };
        for (int b = 0; b < bandCount; ++b) {
            if (gains[size_t(b)].empty())
                continue;
            m_gain[size_t(b)] = median(gains[size_t(b)]);
            m_residue[size_t(b)] = median(residues[size_t(b)]);
            m_learned = true;
        }
    }
    // The user's voice is what the canceller left beyond a tenth of the echo the envelope explains and beyond
    // thrice what it leaves of an echo alone, in enough bands to matter.
    std::vector<char> voice(frames, 0);
    for (size_t t = 0; t < frames; ++t) {
        if (!farSpeaks(t) || !m_learned)
            continue;
        double echo = 0, beyondEcho = 0, residue = 0, beyondResidue = 0, outOfEcho = 0;
        for (int b = 0; b < bandCount; ++b) {
            const double e = m_gain[size_t(b)] * envelope[t][size_t(b)];
            const double m = heard[t][size_t(b)];
            const double r = m_residue[size_t(b)] * m;
            const double l = left[t][size_t(b)];
            echo += e;
            beyondEcho += std::max(0.0, l - echoShare * e);
            residue += r;
            beyondResidue += std::max(0.0, l - residueMargin * r);
            outOfEcho += std::max(0.0, m - standOut * e);
        }
        voice[t] = beyondEcho > echoShare * echo && beyondEcho > voiceFloor
            && (standsOff[t] ? outOfEcho > voiceFloor && outOfEcho > standOutShare * echo
                             : beyondResidue > residueShare * residue);
        const double step = voice[t] ? medianStep * voiceStepShare : medianStep;
        ratios(t, [&](int b, double gain, double residue) {
            const auto track = [&](double& median, double ratio) {
                median = median > 0 ? median * std::exp(ratio > median ? step : -step) : ratio;
            };
            track(m_gain[size_t(b)], gain);
            // What a filter standing off the echo leaves is no measure of what it leaves once it holds the path.
            if (!standsOff[t])
                track(m_residue[size_t(b)], residue);
        });
    }
    // Frames of the far side's silence are kept as they are; the user's voice keeps its neighbours too, into the
    // next chunk when it ends near this one's end.
    std::vector<char> keep(frames, 0);
    std::fill(keep.begin(), keep.begin() + long(std::min<size_t>(frames, size_t(m_keepFor))), 1);
    long keepFor = std::max<long>(0, long(m_keepFor) - long(frames));
    for (size_t t = 0; t < frames; ++t) {
        if (!farSpeaks(t) || !m_learned) {
            keep[t] = 1;
            continue;
        }
        int shown = 0;
        for (long k = long(t) - voiceSpan / 2; k <= long(t) + voiceSpan / 2; ++k)
            shown += k >= 0 && k < long(frames) && voice[size_t(k)] ? 1 : 0;
        if (!voice[t] || shown < voiceFrames)
            continue;
        const size_t from = t >= size_t(keepBefore) ? t - size_t(keepBefore) : 0;
        std::fill(keep.begin() + long(from), keep.begin() + long(std::min(frames, t + size_t(keepAfter) + 1)), 1);
        keepFor = std::max(keepFor, long(t) + keepAfter + 1 - long(frames));
    }
    m_keepFor = int(keepFor);

    std::vector<float> out(cleaned.begin(), cleaned.end());
    // Each frame's gain moves to its own over the frame, so no cut clicks.
    float gain = m_lastGain;
    for (size_t t = 0; t < frames; ++t) {
        const float target = keep[t] ? 1.0f : 0.0f;
        const size_t from = t * frame;
        const size_t to = std::min(n, from + frame);
        for (size_t i = from; i < to; ++i)
            out[i] *= gain + (target - gain) * float(i - from + 1) / float(frame);
        gain = target;
    }
    m_lastGain = gain;
    return out;
}

} // namespace tollvane
