// A call on loudspeakers, ten minutes long: two flite voices take turns, the far one (the system lane) leaking into
// the microphone 120 ms late at 40 % of its level, the near one spoken into the microphone alone. Measured in one
// run, all pinned to two cores and decoded by the packaged recognizer:
// - the reference: speexdsp's canceller alone, told the true lag, over the whole microphone lane;
// - our canceller, finding the lag itself, chunk by chunk as the recorder drains;
// - the whole pipeline: the recorder in call mode decoding both lanes, cancelling and suppressing the echo.
// Leak is the share of the far voice's words found in the microphone lane's transcript during its turns; loss the
// share of the near voice's words missing from it during theirs. Goals: our canceller's leak within 1.1x the
// reference's; the pipeline's leak at most 0.02 and its loss at most the reference's plus 0.02; the pipeline at most
// half the audio's length.
// Then a call on a laptop's loudspeakers in a room (makeRoomCall), five minutes long, where a canceller alone leaves
// enough of the echo for the recognizer to read words into it: the whole pipeline with no echo, then in three rooms
// (the echo 80 ms late, 120 ms late, and 80 ms late until it comes 8 ms sooner from the meeting's middle on), each
// with the loudspeakers at 60 % of the sound server's volume (-13 dB) and at 0 dB, with speexdsp's canceller alone,
// with it and the echo gate (the application's), and with WebRTC's canceller and its own residual echo suppression.
// It counts the Me lines that begin with words the near voice did not say (the far turn's, garbled), the near words
// kept, and those kept where the near voice speaks over the far one. Goals: at most one such Me line in 20, and no
// fewer near words kept, in all and over the far voice, than with no echo.
// Last, that room at 0 dB with a Pause and Resume just before three far turns, the lanes' captures starting again
// apart, against the same call with no echo paused alike; the same goals.
// Usage: bench_meetings_echo [minutes, default 10] [--rooms] [--gate] [--paused]: --rooms leaves the ten-minute call
// out, --gate measures the application's way alone in the rooms, --paused measures the paused room alone.
#include "meetings/echo/MeetingAecEngine.h"
#include "meetings/echo/SpeexEchoCanceller.h"
#include "meetings/echo/WebRtcEchoCanceller.h"
#include "meetings/lane/SampleBuffer.h"
#include "meetings/preview/MeetingSpeechPreviewLane.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/recorder/MeetingTranscriptLines.h"

#include "bench/meetings/MeetingBenchTape.h"
#include "meetings/recorder/tests/RecorderTape.h"
#include "speech/Transcriber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>

using namespace tollvane;

namespace {

constexpr int kRate = 16000;
constexpr int kEchoLag = 1920; // 120 ms
constexpr float kEchoLevel = 0.4f;
constexpr size_t kChunk = size_t(20 * kRate); // our canceller and the reference's decode, chunk by chunk
constexpr size_t kGap = size_t(kRate * 6 / 10);

struct Turn {
    bool far = false;
    double start = 0;
    double end = 0;
    QString text;
    bool overFar = false; // a near turn spoken over a far one
};

struct Fixture {
    std::vector<float> mic;
    std::vector<float> system;
    std::vector<Turn> turns;
};

struct Words {
    QString text;
    double start = 0;
    double end = 0;
};

std::optional<std::vector<float>> spoken(
    const QTemporaryDir& dir, const QString& text, const QString& voice, int n, QString* why)
{
    const QString wav = dir.filePath(QStringLiteral("%1-%2.wav").arg(voice).arg(n));
    if (!test::speak(text, voice, wav, why))
        return std::nullopt;
    auto samples = AudioFileFeed::readWav(wav);
    if (!samples) {
        *why = samples.error();
        return std::nullopt;
    }
    return std::move(samples.value());
}

// The far voice ("slt") and the near one ("awb") in turns, each saying the sentence set in its own order.
std::optional<Fixture> makeFixture(const QTemporaryDir& dir, double seconds, QString* why)
{
    const QList<test::SpeechSentence> sentences = test::speechSentences(why);
    if (sentences.size() < 2)
        return std::nullopt;
    std::vector<std::vector<float>> far, near;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        auto f = spoken(dir, sentences[i].text, QStringLiteral("slt"), int(i), why);
        auto n = spoken(dir, sentences[i].text, QStringLiteral("awb"), int(i), why);
        if (!f || !n)
            return std::nullopt;
        far.push_back(std::move(*f));
        near.push_back(std::move(*n));
    }
    Fixture fx;
    std::vector<float> nearLane;
    const size_t total = size_t(seconds * kRate);
    const qsizetype count = sentences.size();
    for (size_t k = 0; fx.system.size() < total; ++k) {
        const bool isFar = k % 2 == 0;
        const qsizetype index = isFar ? qsizetype(k / 2) % count : (qsizetype(k / 2) + count / 2) % count;
        const std::vector<float>& voice = isFar ? far[size_t(index)] : near[size_t(index)];
        const double start = double(fx.system.size()) / kRate;
        std::vector<float>& speaking = isFar ? fx.system : nearLane;
        std::vector<float>& quiet = isFar ? nearLane : fx.system;
        speaking.insert(speaking.end(), voice.begin(), voice.end());
        quiet.insert(quiet.end(), voice.size(), 0.0f);
        fx.system.insert(fx.system.end(), kGap, 0.0f);
        nearLane.insert(nearLane.end(), kGap, 0.0f);
        fx.turns.push_back({isFar, start, start + double(voice.size()) / kRate, sentences[index].text});
    }
    // The microphone hears the near voice and the loudspeakers, late and softer.
    fx.mic = nearLane;
    for (size_t i = size_t(kEchoLag); i < fx.mic.size(); ++i)
        fx.mic[i] = std::clamp(fx.mic[i] + kEchoLevel * fx.system[i - size_t(kEchoLag)], -1.0f, 1.0f);
    return fx;
}

// speexdsp with the echo state our engine uses, told the true lag, over the whole lane.
std::vector<float> referenceCancel(const Fixture& fx)
{
    const size_t frame = size_t(MeetingAecEngine::frame);
    SpeexEchoCanceller canceller(int(frame), MeetingAecEngine::filterLength, kRate, false, -25, -12);
    std::vector<float> aligned(fx.mic.size(), 0.0f);
    for (size_t i = size_t(kEchoLag); i < aligned.size(); ++i)
        aligned[i] = fx.system[i - size_t(kEchoLag)];
    std::vector<float> out = fx.mic;
    for (size_t at = 0; at + frame <= fx.mic.size(); at += frame)
        canceller.cancel(std::span(fx.mic).subspan(at, frame), std::span(aligned).subspan(at, frame),
            std::span(out).subspan(at, frame));
    return out;
}

std::vector<float> ourCancel(const Fixture& fx)
{
    MeetingAecEngine engine;
    engine.setLog([](const QString&) {});
    std::vector<float> out;
    for (size_t at = 0; at < fx.mic.size(); at += kChunk) {
        const size_t n = std::min(kChunk, fx.mic.size() - at);
        const std::vector<float> mic(fx.mic.begin() + long(at), fx.mic.begin() + long(at + n));
        const std::vector<float> system(fx.system.begin() + long(at), fx.system.begin() + long(at + n));
        const auto outcome = engine.clean(mic, system);
        out.insert(out.end(), outcome.cleaned.begin(), outcome.cleaned.end());
    }
    return out;
}

std::vector<Words> decodeLane(Transcriber& transcriber, const std::vector<float>& lane)
{
    std::vector<Words> out;
    for (size_t at = 0; at < lane.size(); at += kChunk) {
        const size_t n = std::min(kChunk, lane.size() - at);
        const std::vector<float> window(lane.begin() + long(at), lane.begin() + long(at + n));
        const double offset = double(at) / kRate;
        for (const DecodedSegment& s :
            transcriber.transcribeSegments(window, MeetingAudioPath::microphone, true, QStringLiteral("bench")))
            out.push_back({s.text, offset + s.start, offset + s.end});
    }
    return out;
}

struct Score {
    double leak = 0;
    double loss = 0;
};

// Bags of words per turn: a hypothesis segment belongs to the turn its middle falls in.
Score score(const Fixture& fx, const std::vector<Words>& mic)
{
    QHash<size_t, QStringList> heard;
    for (const Words& w : mic) {
        const double middle = (w.start + w.end) / 2;
        for (size_t t = 0; t < fx.turns.size(); ++t)
            if (middle >= fx.turns[t].start - 0.3 && middle <= fx.turns[t].end + 0.3) {
                heard[t] += test::normalizedWords(w.text);
                break;
            }
    }
    double farWords = 0, leaked = 0, nearWords = 0, kept = 0;
    for (size_t t = 0; t < fx.turns.size(); ++t) {
        QHash<QString, int> bag;
        for (const QString& word : heard.value(t))
            bag[word] += 1;
        int matched = 0;
        const QStringList reference = test::normalizedWords(fx.turns[t].text);
        for (const QString& word : reference)
            if (bag.value(word) > 0) {
                bag[word] -= 1;
                ++matched;
            }
        if (fx.turns[t].far) {
            farWords += double(reference.size());
            leaked += matched;
        } else {
            nearWords += double(reference.size());
            kept += matched;
        }
    }
    return {farWords > 0 ? leaked / farWords : 0, nearWords > 0 ? 1.0 - kept / nearWords : 0};
}

// A Pause clicked `at` seconds into the call and Resume at once, the two lanes' captures starting again apart: the
// system lane's that many samples after the microphone's (the microphone's after it, when negative), what was played
// before a capture started never heard.
struct PauseAt {
    double at = 0;
    int systemLate = 0;
};

// The recorder in call mode over both tapes on a virtual clock, paused and resumed at `pauses`; its segments after
// echo suppression and the run's wall time.
std::pair<QList<TranscriptSegment>, double> pipeline(const std::vector<float>& micTape,
    const std::vector<float>& systemTape, Transcriber& transcriber, const QTemporaryDir& dir,
    const std::vector<PauseAt>& pauses = {})
{
    SampleBuffer micBuffer;
    SampleBuffer systemBuffer;
    test::RecorderTape player(micTape, micBuffer);
    MeetingRecorder::Clock c = player.clock();
    size_t systemPlayed = 0;
    const auto sleep = c.sleep;
    MeetingRecorder* paused = nullptr;
    size_t nextPause = 0;
    size_t systemDropping = 0;
    // A Resume starts the next loop while the last one is still in its sleep: one plays the tapes at a time.
    std::mutex playing;
    c.sleep = [&, sleep](double s) {
        const std::lock_guard lock(playing);
        if (nextPause < pauses.size() && paused && double(systemPlayed) >= pauses[nextPause].at * kRate) {
            const int late = pauses[nextPause++].systemLate;
            paused->pause();
            if (late > 0)
                systemDropping = size_t(late);
            else
                player.drop(size_t(-late));
            if (paused->resume())
                std::fprintf(stderr, "the resume failed\n");
        }
        const size_t n = std::min<size_t>(1600, systemTape.size() - std::min(systemPlayed, systemTape.size()));
        const size_t dropped = std::min(n, systemDropping);
        systemDropping -= dropped;
        systemBuffer.append(std::span<const float>(systemTape.data() + systemPlayed + dropped, n - dropped));
        systemPlayed += n;
        sleep(s);
    };
    MeetingRecorder::Options options = bench::recorderOptions(dir, c);
    options.system.start = [] { return std::optional<QString>(); };
    options.system.stop = [] {};
    options.system.buffer = &systemBuffer;
    // The live preview has a bench of its own: here the two lanes' drains and the echo handling alone.
    options.speechPreview = [](std::function<void(const QString&)> log) {
        return std::make_unique<MeetingSpeechPreviewLane>(
            [](const QString&, const QStringList&) { return std::unique_ptr<SpeechPreviewSession>(); },
            [] { return QStringList(); }, std::move(log), [] { return std::optional<QString>(); });
    };
    options.decode
        = [&transcriber](const std::vector<float>& window, MeetingAudioPath path, bool hardCut, const QString& label) {
              return label.startsWith(QLatin1String("preview"))
                  ? QList<DecodedSegment>()
                  : transcriber.transcribeSegments(window, path, hardCut, label);
          };
    MeetingRecorder recorder(
        &transcriber, {[](bool) { return std::optional<QString>(); }, [] {}, &micBuffer}, std::move(options));
    MeetingAecEngine::shared().reset();
    MeetingAecEngine::shared().setLog([](const QString&) {});
    QElapsedTimer wall;
    wall.start();
    {
        const std::lock_guard lock(playing);
        paused = &recorder;
    }
    recorder.start(QStringLiteral("small.en"), MeetingCaptureMode::call);
    player.waitForEnd();
    recorder.stop();
    return {recorder.segments(), double(wall.nsecsElapsed()) / 1e9};
}

std::vector<Words> micWords(const QList<TranscriptSegment>& segments)
{
    std::vector<Words> mic;
    for (const TranscriptSegment& s : segments)
        if (s.source == AudioSource::mic)
            mic.push_back({s.text, s.start, s.end});
    return mic;
}

// A call on a laptop's loudspeakers in a room: two far voices ("slt", "rms") in turns, each answered by the near one
// ("awb"), every fifth answer spoken over the far turn from its second second on. The loudspeakers reach the
// microphone through the room (its reflections and a tail dying away over 0.3 s), late by the room's delay, and that
// delay moves by one to four milliseconds every 10 to 20 s, as where a lane lost samples; the microphone has a noise
// floor of its own.
constexpr int kRoomRounds = 40;
constexpr double kRoomTailSeconds = 0.3;
constexpr size_t kDelayMoveSamples = size_t(10 * kRate);
constexpr float kNoiseFloor = 0.0003f;

struct RoomCall {
    std::vector<float> near; // the near voice alone
    std::vector<float> system;
    std::vector<float> reverberant; // the far voice through the room, as loud as the far voice itself, not yet late
    std::vector<Turn> turns;
};

// How late the loudspeakers reach the microphone: `lag` samples, and `step` more from the meeting's middle on.
struct RoomDelay {
    const char* name;
    int lag = 0;
    int step = 0;
};

std::vector<float> roomResponse()
{
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0, 1);
    std::vector<float> h(size_t(kRoomTailSeconds * kRate), 0.0f);
    h[0] = 1.0f;
    const std::pair<size_t, float> reflections[] = {{37, 0.5f}, {91, -0.35f}, {160, 0.3f}, {233, -0.2f}, {410, 0.15f}};
    for (const auto& [at, gain] : reflections)
        h[at] += gain;
    // Reverberation dies away by 60 dB over the tail: the amplitude by e^-6.91 over kRoomTailSeconds.
    for (size_t i = 480; i < h.size(); ++i)
        h[i] += 0.08f * noise(random) * std::exp(-6.91f * float(i) / float(h.size()));
    double energy = 0;
    for (float x : h)
        energy += double(x) * x;
    for (float& x : h)
        x = float(double(x) / std::sqrt(energy));
    return h;
}

std::optional<RoomCall> makeRoomCall(const QTemporaryDir& dir, QString* why)
{
    const QList<test::SpeechSentence> sentences = test::speechSentences(why);
    if (sentences.size() < 2)
        return std::nullopt;
    const qsizetype count = sentences.size();
    RoomCall call;
    for (int r = 0; r < kRoomRounds; ++r) {
        const qsizetype farIndex = r % count;
        const qsizetype nearIndex = (r + count / 2) % count;
        auto far = spoken(
            dir, sentences[farIndex].text, r % 2 ? QStringLiteral("rms") : QStringLiteral("slt"), 1000 + r, why);
        auto near = spoken(dir, sentences[nearIndex].text, QStringLiteral("awb"), 1000 + r, why);
        if (!far || !near)
            return std::nullopt;
        const bool over = r % 5 == 4;
        const size_t at = call.system.size();
        const size_t nearAt = over ? at + size_t(kRate) : at + far->size() + kGap;
        const size_t end = std::max(at + far->size(), nearAt + near->size()) + kGap;
        call.system.resize(end, 0.0f);
        call.near.resize(end, 0.0f);
        std::copy(far->begin(), far->end(), call.system.begin() + long(at));
        std::copy(near->begin(), near->end(), call.near.begin() + long(nearAt));
        call.turns.push_back({true, double(at) / kRate, double(at + far->size()) / kRate, sentences[farIndex].text});
        call.turns.push_back(
            {false, double(nearAt) / kRate, double(nearAt + near->size()) / kRate, sentences[nearIndex].text, over});
    }
    const std::vector<float> h = roomResponse();
    call.reverberant.assign(call.system.size(), 0.0f);
    for (size_t i = 0; i < call.reverberant.size(); ++i) {
        double sum = 0;
        for (size_t k = 0; k < h.size() && k <= i; ++k)
            sum += double(h[k]) * call.system[i - k];
        call.reverberant[i] = float(sum);
    }
    return call;
}

// What the loudspeakers put into the microphone in a room of that delay.
std::vector<float> roomEcho(const RoomCall& call, const RoomDelay& delay)
{
    std::mt19937 random(9);
    std::vector<float> echo(call.system.size(), 0.0f);
    long moved = 0;
    size_t nextMove = kDelayMoveSamples;
    const size_t middle = echo.size() / 2;
    for (size_t i = 0; i < echo.size(); ++i) {
        if (i == nextMove) {
            moved += (random() % 2 ? 1 : -1) * long(16 + random() % 48);
            nextMove += kDelayMoveSamples + random() % kDelayMoveSamples;
        }
        const long from = long(i) - delay.lag - moved - (i >= middle ? delay.step : 0);
        if (from >= 0 && size_t(from) < call.reverberant.size())
            echo[i] = call.reverberant[size_t(from)];
    }
    return echo;
}

// The microphone in the room with the loudspeakers' `echo` at `level` (none: no echo at all).
std::vector<float> roomMicrophone(const RoomCall& call, const std::vector<float>& echo, float level)
{
    std::mt19937 random(13);
    std::normal_distribution<float> noise(0, kNoiseFloor);
    std::vector<float> mic(call.near.size());
    for (size_t i = 0; i < mic.size(); ++i)
        mic[i] = std::clamp(call.near[i] + level * echo[i] + noise(random), -1.0f, 1.0f);
    return mic;
}

// The fewest words to skip at the start of `heard` before it reads as `said` (to a free end): a word heard in place of
// one said counts as one error, as does one missed, so a garbled first word of the turn is not skipped.
int leadingForeignWords(const QStringList& heard, const QStringList& said)
{
    int bestStart = 0;
    int bestCost = INT_MAX;
    for (int s = 0; s <= int(heard.size()); ++s) {
        // row[j]: the edits that make said[0..j) of heard[s..i) for the current i, at its best i so far.
        std::vector<int> row(size_t(said.size()) + 1);
        for (size_t j = 0; j < row.size(); ++j)
            row[j] = int(j);
        int cost = row.back();
        for (int i = s; i < int(heard.size()); ++i) {
            std::vector<int> next(row.size());
            next[0] = row[0] + 1;
            for (size_t j = 1; j < row.size(); ++j)
                next[j] = std::min(
                    {row[j] + 1, next[j - 1] + 1, row[j - 1] + (heard[i] == said[qsizetype(j) - 1] ? 0 : 1)});
            row = std::move(next);
            cost = std::min(cost, row.back());
        }
        if (cost < bestCost) {
            bestCost = cost;
            bestStart = s;
        }
    }
    return bestStart;
}

struct LineFigures {
    int answers = 0; // near turns between far ones
    int farFirst = 0; // of them, the Me lines that begin with words the near voice did not say
    int farWords = 0;
    int nearWords = 0;
    int nearKept = 0;
    int overAnswers = 0;
    int overFarFirst = 0;
    int overWords = 0;
    int overKept = 0;
};

// The note's Me lines, each given to the round whose far turn it starts in or after: the round's Me words in order
// are read against what the near voice said.
LineFigures lineFigures(const RoomCall& call, const QList<TranscriptSegment>& segments)
{
    const QStringList lines = MeetingTranscriptLines::render(segments).split(QLatin1Char('\n'));
    const QList<std::optional<double>> starts = MeetingTranscriptLines::lineStarts(segments);
    std::vector<QStringList> heard(call.turns.size() / 2);
    for (qsizetype l = 0; l < lines.size() && l < starts.size(); ++l) {
        if (!lines[l].startsWith(QLatin1String("Me: ")) || !starts[l])
            continue;
        size_t round = 0;
        while (round + 1 < heard.size() && call.turns[2 * (round + 1)].start <= *starts[l])
            ++round;
        heard[round] += test::normalizedWords(lines[l].mid(4));
    }
    LineFigures f;
    for (size_t round = 0; round < heard.size(); ++round) {
        const Turn& near = call.turns[2 * round + 1];
        const QStringList said = test::normalizedWords(near.text);
        const int foreign = leadingForeignWords(heard[round], said);
        QHash<QString, int> bag;
        for (const QString& word : heard[round])
            bag[word] += 1;
        int kept = 0;
        for (const QString& word : said)
            if (bag.value(word) > 0) {
                bag[word] -= 1;
                ++kept;
            }
        (near.overFar ? f.overAnswers : f.answers) += 1;
        (near.overFar ? f.overFarFirst : f.farFirst) += foreign > 0 ? 1 : 0;
        (near.overFar ? f.overWords : f.nearWords) += int(said.size());
        (near.overFar ? f.overKept : f.nearKept) += kept;
        if (!near.overFar)
            f.farWords += foreign;
    }
    return f;
}

// Other programs share the machine: the figures are read beside the load they ran under.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QStringList fields = QString::fromLatin1(file.readLine()).split(QLatin1Char(' '));
    return fields.size() >= 3 ? fields.mid(0, 3).join(QStringLiteral(" ")) : QStringLiteral("unknown");
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void printLineFigures(
    const QString& label, const LineFigures& f, const LineFigures& quiet, double seconds, bool judged = false)
{
    std::printf("    %-46s %2d of %d (%2d words)   %3d of %d   %2d of %d (%d of %d)   %5.1f s", qPrintable(label),
        f.farFirst, f.answers, f.farWords, f.nearKept, f.nearWords, f.overKept, f.overWords, f.overFarFirst,
        f.overAnswers, seconds);
    if (judged)
        std::printf("   goals: %s, %s, %s", verdict(f.farFirst * 20 <= f.answers),
            verdict(f.nearKept >= quiet.nearKept), verdict(f.overKept >= quiet.overKept));
    std::printf("\n");
}

// The room whose delay moves, at 0 dB, with a Pause and Resume just before three far turns of its second half, the
// lanes' captures starting again 60 ms and 120 ms apart one way and 80 ms the other: the same call with no echo
// paused alike, then the application's way.
void pausedRows(const RoomCall& room, Transcriber& transcriber, const QTemporaryDir& dir)
{
    std::vector<PauseAt> pauses;
    for (const auto& [round, late] : {std::pair {22, 960}, std::pair {28, 1920}, std::pair {34, -1280}})
        pauses.push_back({room.turns[size_t(2 * round)].start - 0.3, late});
    const std::vector<float> noEcho(room.system.size(), 0.0f);
    MeetingAecEngine::shared().setCanceller(nullptr, true);
    const auto [quietSegments, quietSeconds]
        = pipeline(roomMicrophone(room, noEcho, 0.0f), room.system, transcriber, dir, pauses);
    const LineFigures quiet = lineFigures(room, quietSegments);
    std::printf("  the echo 80 ms late, 8 ms sooner from the middle on, at 0 dB, paused and resumed before %zu far "
                "turns:\n",
        pauses.size());
    printLineFigures(QStringLiteral("no echo, paused alike"), quiet, quiet, quietSeconds);
    const std::vector<float> mic = roomMicrophone(room, roomEcho(room, {"moving", 1280, -128}), 1.0f);
    const auto [segments, seconds] = pipeline(mic, room.system, transcriber, dir, pauses);
    printLineFigures(
        QStringLiteral("echo at 0 dB, speexdsp and the echo gate"), lineFigures(room, segments), quiet, seconds, true);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool roomsOnly = args.contains(QStringLiteral("--rooms"));
    const bool gateOnly = args.contains(QStringLiteral("--gate"));
    const bool pausedOnly = args.contains(QStringLiteral("--paused"));
    const double minutes = !args.isEmpty() && !args.first().startsWith(QLatin1String("--"))
        ? std::max(1.0, args.first().toDouble())
        : 10.0;
    const bool pinned = bench::pinToTwoCores();
    const QString loadStart = loadAverage();
    QTemporaryDir dir;
    QString why;
    const std::unique_ptr<Transcriber> loaded = bench::loadedTranscriber();
    if (!loaded) {
        std::fprintf(stderr, "the packaged recognizer did not load\n");
        return 1;
    }
    Transcriber& transcriber = *loaded;
    if (pausedOnly) {
        const std::optional<RoomCall> room = makeRoomCall(dir, &why);
        if (!room) {
            std::fprintf(stderr, "cannot make the room's call: %s\n", qPrintable(why));
            return 1;
        }
        std::printf("meeting echo bench, the paused room alone: %s\n",
            pinned ? "pinned to 2 cores" : "NOT pinned (fewer than 2 cores allowed)");
        pausedRows(*room, transcriber, dir);
        std::printf("  machine load (1, 5, 15 min) at start: %s, at end: %s\n", qPrintable(loadStart),
            qPrintable(loadAverage()));
        return 0;
    }
    if (!roomsOnly) {
        const std::optional<Fixture> made = makeFixture(dir, minutes * 60, &why);
        if (!made) {
            std::fprintf(stderr, "cannot make the fixture: %s\n", qPrintable(why));
            return 1;
        }
        const Fixture& fx = *made;
        const double audioSeconds = double(fx.mic.size()) / kRate;
        const Score untouched = score(fx, decodeLane(transcriber, fx.mic));
        const Score reference = score(fx, decodeLane(transcriber, referenceCancel(fx)));
        const Score ours = score(fx, decodeLane(transcriber, ourCancel(fx)));
        const auto [pipelineSegments, pipelineSeconds] = pipeline(fx.mic, fx.system, transcriber, dir);
        const Score whole = score(fx, micWords(pipelineSegments));

        std::printf("meeting echo bench: %.0f s of audio, %zu turns, echo %d ms late at %.0f %%, %s\n", audioSeconds,
            fx.turns.size(), kEchoLag * 1000 / kRate, double(kEchoLevel) * 100,
            pinned ? "pinned to 2 cores" : "NOT pinned (fewer than 2 cores allowed)");
        std::printf("  microphone untouched:             leak %.3f  loss %.3f\n", untouched.leak, untouched.loss);
        std::printf("  speexdsp alone, true lag (ref.):  leak %.3f  loss %.3f\n", reference.leak, reference.loss);
        std::printf(
            "  our canceller, own lag:           leak %.3f  loss %.3f  (leak goal <= 1.1x ref. = %.3f: %s; loss goal "
            "<= %.3f: %s)\n",
            ours.leak, ours.loss, reference.leak * 1.1, verdict(ours.leak <= reference.leak * 1.1 + 1e-9),
            reference.loss + 0.02, verdict(ours.loss <= reference.loss + 0.02));
        std::printf("  whole pipeline with suppression:  leak %.3f  loss %.3f  (leak goal <= 0.02: %s; loss goal <= "
                    "%.3f: %s)\n",
            whole.leak, whole.loss, verdict(whole.leak <= 0.02), reference.loss + 0.02,
            verdict(whole.loss <= reference.loss + 0.02));
        std::printf("  pipeline, both lanes and echo (no live preview): %.2f s (%.3fx audio; goal <= 0.5x: %s)\n",
            pipelineSeconds, pipelineSeconds / audioSeconds, verdict(pipelineSeconds / audioSeconds <= 0.5));
    } else {
        std::printf("meeting echo bench, the rooms alone: %s\n",
            pinned ? "pinned to 2 cores" : "NOT pinned (fewer than 2 cores allowed)");
    }
    // The room: the same conversation with no echo, then in each room at 60 % on the sound server's volume scale
    // (-13 dB) and at 0 dB.
    const std::optional<RoomCall> room = makeRoomCall(dir, &why);
    if (!room) {
        std::fprintf(stderr, "cannot make the room's call: %s\n", qPrintable(why));
        return 1;
    }
    const std::vector<float> noEcho(room->system.size(), 0.0f);
    const auto [quietSegments, quietSeconds]
        = pipeline(roomMicrophone(*room, noEcho, 0.0f), room->system, transcriber, dir);
    const LineFigures quiet = lineFigures(*room, quietSegments);
    std::printf("  a call on loudspeakers in a room: %.0f s, %d answers to far turns and %d over them\n",
        double(room->near.size()) / kRate, quiet.answers, quiet.overAnswers);
    std::printf(
        "    %-46s %-20s %-12s %-20s %s\n", "", "Me lines beginning", "near words", "over the far voice:", "pipeline");
    std::printf("    %-46s %-20s %-12s %-20s\n", "", "with far words", "kept", "kept (far first)");
    printLineFigures(QStringLiteral("no echo"), quiet, quiet, quietSeconds);
    std::fflush(stdout);
    struct Way {
        const char* name;
        std::function<std::unique_ptr<EchoCanceller>()> make;
        bool gate = true;
    };
    const Way ways[] = {{"speexdsp alone", nullptr, false}, {"speexdsp and the echo gate", nullptr, true},
        {"WebRTC with its own suppression",
            [] { return std::make_unique<WebRtcEchoCanceller>(MeetingAecEngine::referenceLeadSamples * 1000 / kRate); },
            false}};
    // A room where the lag the canceller estimated moved by 126 samples in a meeting was 80 ms late.
    const RoomDelay delays[] = {{"80 ms late", 1280, 0}, {"120 ms late", kEchoLag, 0},
        {"80 ms late, 8 ms sooner from the middle on", 1280, -128}};
    for (const RoomDelay& delay : delays) {
        std::printf("  the echo %s:\n", delay.name);
        const std::vector<float> echo = roomEcho(*room, delay);
        for (const auto& [name, level] : {std::pair {"60 %", 0.216f}, std::pair {"0 dB", 1.0f}}) {
            const std::vector<float> mic = roomMicrophone(*room, echo, level);
            for (const Way& way : ways) {
                if (gateOnly && (way.make || !way.gate))
                    continue;
                MeetingAecEngine::shared().setCanceller(way.make, way.gate);
                const auto [segments, seconds] = pipeline(mic, room->system, transcriber, dir);
                printLineFigures(QStringLiteral("echo at %1, %2").arg(QLatin1String(name), QLatin1String(way.name)),
                    lineFigures(*room, segments), quiet, seconds, way.gate);
                std::fflush(stdout);
            }
        }
    }
    MeetingAecEngine::shared().setCanceller(nullptr, true);
    pausedRows(*room, transcriber, dir);
    std::printf(
        "  machine load (1, 5, 15 min) at start: %s, at end: %s\n", qPrintable(loadStart), qPrintable(loadAverage()));
    return 0;
}
