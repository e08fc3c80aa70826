// Stop to note on disk for a ten-minute call: flite sentences on the microphone and, half a tape later and softer,
// on the system lane, played into the meeting recorder on a virtual clock (as the recorder bench does), then the
// stop timed in three parts: the recorder's final drain of both lanes, the structuring (a provider that answers at
// once, so only the prompts, windows and reply parsing cost), and the finalizer writing the note, its journal line and
// Home note into a fresh vault (polish off). Beside it, in the same run, the floor: the recognizer decoding the same
// two last windows alone, both at once, plus one write of the same note. Pinned to two cores. Goals: the stop within
// 1.5 s, and within 1.3x of the floor.
//
// A decode the Stop could not wait for has its preview's words stand in, marked, in the note written at once; the bench
// then waits for those decodes, puts their words in the note as the application does, and prints the note's last
// microphone words against the tape's script at both times, beside the number of stand-ins.
//
// Usage: bench_meetings_stop [--minutes N] [--pace P]. With a pace the tape is played on the wall clock, P seconds of
// tape a second (1: a real meeting; 2: twice as hard), with the live preview on and the far side echoed into the
// microphone 120 ms late at -13 dB; the lanes then have to keep up, and the bench also prints each lane's lag (audio
// captured and not yet decoded) over the meeting and at the Stop click, and the memory every minute. Goal there: the
// stop within 3 s.
#include "meetings/finalize/MeetingFinalizer.h"
#include "meetings/finalize/MeetingStructuring.h"
#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/session/MeetingNoteRewrite.h"

#include "bench/meetings/MeetingBenchTape.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "testing/SpeechFixtures.h"
#include "speech/Transcriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace tollvane;

namespace {

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

const QString reply = QStringLiteral(
    "{\"title\": \"Quarterly planning\", \"summary\": \"The team went through the quarter's plans.\", "
    "\"attendees\": [], \"decisions\": [\"Ship on Friday\"], \"action_items\": [{\"text\": \"Send the report\", "
    "\"owner\": \"me\"}], \"tags\": [\"planning\"], \"project\": \"\"}");

double residentMB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Both lanes played on the wall clock from a thread of their own, `pace` seconds of tape a wall second, whatever
// the recorder is doing; the recorder's clock is the tape's.
class PacedPlayer {
public:
    PacedPlayer(const std::vector<float>& mic, const std::vector<float>& system, SampleBuffer& micBuffer,
        SampleBuffer& systemBuffer, double pace)
        : m_mic(mic)
        , m_system(system)
        , m_micBuffer(micBuffer)
        , m_systemBuffer(systemBuffer)
        , m_pace(pace)
    {
    }
    ~PacedPlayer()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    MeetingRecorder::Clock clock()
    {
        MeetingRecorder::Clock c;
        c.now = [this] { return seconds(m_origin) * m_pace; };
        c.sleep = [this](double s) {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::duration<double>(s / m_pace), [&] { return m_closed; });
        };
        c.wake = [this] {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_wake.notify_all();
        };
        return c;
    }
    // Each second of tape `everySecond` runs on the player's thread with the seconds played.
    void play(std::function<void(double)> everySecond)
    {
        m_thread = std::thread([this, everySecond = std::move(everySecond)] {
            size_t played = 0;
            int tick = 0;
            while (played < m_mic.size()) {
                std::this_thread::sleep_until(
                    m_origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>((tick + 1) * 0.1 / m_pace)));
                const size_t n = std::min(bench::kBenchTick, m_mic.size() - played);
                m_micBuffer.append(std::span<const float>(m_mic.data() + played, n));
                m_systemBuffer.append(std::span<const float>(m_system.data() + played, n));
                played += n;
                if (++tick % 10 == 0)
                    everySecond(double(played) / 16000.0);
            }
        });
    }
    void waitForEnd() { m_thread.join(); }

private:
    static double seconds(std::chrono::steady_clock::time_point since)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    }
    const std::vector<float>& m_mic;
    const std::vector<float>& m_system;
    SampleBuffer& m_micBuffer;
    SampleBuffer& m_systemBuffer;
    double m_pace;
    std::chrono::steady_clock::time_point m_origin = std::chrono::steady_clock::now();
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closed = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double minutes = 10;
    double pace = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--minutes") == 0)
            minutes = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--pace") == 0)
            pace = std::atof(argv[i + 1]);
    }
    const bool paced = pace > 0;
    const bool pinned = bench::pinToTwoCores();
    QTemporaryDir dir;
    QString why;
    QStringList script;
    const std::optional<std::vector<float>> recorded
        = bench::tenMinuteTape(dir, &why, {}, 16000, minutes * 60, &script);
    if (!recorded) {
        std::fprintf(stderr, "cannot make the tape: %s\n", qPrintable(why));
        return 1;
    }
    const std::vector<float>& tape = *recorded;

    const std::unique_ptr<Transcriber> loaded = bench::loadedTranscriber();
    if (!loaded) {
        std::fprintf(stderr, "the packaged recognizer did not load\n");
        return 1;
    }
    Transcriber& transcriber = *loaded;

    const std::vector<float> system = bench::farSide(tape);
    // In a paced run the far side also comes back through the loudspeaker into the microphone.
    std::vector<float> near = tape;
    if (paced) {
        constexpr size_t lag = 1920; // 120 ms
        for (size_t i = lag; i < near.size(); ++i)
            near[i] = std::clamp(near[i] + 0.224f * system[i - lag], -1.0f, 1.0f);
    }
    SampleBuffer buffer;
    SampleBuffer systemBuffer;
    bench::TwoLanePlayer player(near, system, buffer, systemBuffer);
    PacedPlayer pacedPlayer(near, system, buffer, systemBuffer, paced ? pace : 1);
    std::mutex windowsMutex;
    std::vector<float> lastWindow;
    std::vector<float> lastSystemWindow;
    // Each lane's window in decode now (0: none), for its lag.
    std::atomic<size_t> micInDecode {0};
    std::atomic<size_t> sysInDecode {0};
    MeetingRecorder::Options options = bench::recorderOptions(dir, paced ? pacedPlayer.clock() : player.clock());
    options.decode = [&](const std::vector<float>& window, MeetingAudioPath path, bool hardCut, const QString& label) {
        const bool chunk = !label.startsWith(QLatin1String("preview"));
        const bool sys = path == MeetingAudioPath::systemAudio;
        if (chunk) {
            std::lock_guard lock(windowsMutex);
            (sys ? lastSystemWindow : lastWindow) = window;
            (sys ? sysInDecode : micInDecode) = window.size();
        }
        auto segments = transcriber.transcribeSegments(window, path, hardCut, label);
        if (chunk)
            (sys ? sysInDecode : micInDecode) = 0;
        return segments;
    };
    options.system = {[] { return std::optional<QString>(); }, [] {}, &systemBuffer};
    auto owned = std::make_unique<MeetingRecorder>(
        &transcriber, MeetingRecorder::MicLane {[](bool) { return std::optional<QString>(); }, [] {}, &buffer},
        std::move(options));
    MeetingRecorder& recorder = *owned;
    // A lane's lag: the seconds it captured and has not decoded yet (in its buffer or in its decode now).
    const auto lag = [&](const SampleBuffer& lane, const std::atomic<size_t>& inDecode) {
        return double(lane.count() + qsizetype(inDecode.load())) / 16000.0;
    };
    std::vector<double> micLagMax(size_t(minutes / 10) + 1, 0.0);
    std::vector<double> sysLagMax(micLagMax.size(), 0.0);
    std::vector<double> rss;
    recorder.start(QStringLiteral("small.en"), MeetingCaptureMode::call);
    if (paced) {
        pacedPlayer.play([&](double played) {
            const size_t block = std::min(micLagMax.size() - 1, size_t(played / 600));
            micLagMax[block] = std::max(micLagMax[block], lag(buffer, micInDecode));
            sysLagMax[block] = std::max(sysLagMax[block], lag(systemBuffer, sysInDecode));
            if (int(played) % 60 == 0)
                rss.push_back(residentMB());
        });
        pacedPlayer.waitForEnd();
    } else {
        player.waitForEnd();
    }
    const double micLagAtStop = lag(buffer, micInDecode);
    const double sysLagAtStop = lag(systemBuffer, sysInDecode);

    // The stand-ins' decoded words, as they end after the stop.
    std::mutex standInMutex;
    QList<MeetingStandInWords> standInWords;
    QObject::connect(
        &recorder, &MeetingRecorder::standInDecoded, &recorder,
        [&](const QString&, const MeetingStandInWords& decoded, int) {
            std::lock_guard lock(standInMutex);
            standInWords.append(decoded);
        },
        Qt::DirectConnection);
    // The stop: the final drain, then the finalizer with its structuring timed inside it.
    QElapsedTimer wall;
    wall.start();
    QElapsedTimer sinceStop;
    sinceStop.start();
    const QString transcript = recorder.stop();
    const double drainSeconds = seconds(wall);
    const std::vector<float> drained = lastWindow;
    const std::vector<float> systemDrained = lastSystemWindow;

    const QString vault = dir.filePath(QStringLiteral("vault"));
    QDir().mkpath(vault);
    double structureSeconds = 0;
    MeetingFinalizer finalizer;
    finalizer.vaultRoot = vault;
    finalizer.structure = [&](const QString& text, const QStringList& tags, const QStringList& projects) {
        QElapsedTimer t;
        t.start();
        MeetingStructuring::Request request;
        request.transcript = text;
        request.existingTags = tags;
        request.existingProjects = projects;
        request.today = QStringLiteral("2026-12-19");
        request.systemPrompt = QStringLiteral("system");
        request.provider = QStringLiteral("openrouter");
        request.complete = [](const QString&, const QString&) {
            return MeetingStructuring::Completion {reply, 200, std::nullopt};
        };
        auto note = MeetingStructuring::structure(request);
        structureSeconds = seconds(t);
        return note;
    };
    MeetingFinalizer::Input input;
    input.transcript = transcript;
    input.source = QStringLiteral("marrowbeck");
    input.sessionID = recorder.sessionID();
    wall.restart();
    const FinalizeResult result = finalizer.finalize(input);
    const double finalizeSeconds = seconds(wall);
    const double writeSeconds = finalizeSeconds - structureSeconds;
    if (!result.url) {
        std::fprintf(stderr, "no note was written\n");
        return 1;
    }
    QFile noteFile(*result.url);
    noteFile.open(QIODevice::ReadOnly);
    const QString noteText = QString::fromUtf8(noteFile.readAll());
    noteFile.close();

    // The stand-ins: their decodes end on their own; their words then replace the marks in the note.
    const int standIns = int(transcript.count(QStringLiteral("[still decoding #")));
    while (!recorder.pendingStandIns(recorder.sessionID()).isEmpty() && sinceStop.elapsed() < 600000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard lock(standInMutex);
        if (!standInWords.isEmpty())
            MeetingNoteRewrite::apply(*result.url, [&](const QString& note) {
                return MeetingNoteRewrite::withStandIns(note, standInWords);
            });
    }
    const double standInsDoneSeconds = seconds(sinceStop);
    QFile finalFile(*result.url);
    finalFile.open(QIODevice::ReadOnly);
    const QString finalText = QString::fromUtf8(finalFile.readAll());
    // The note's last microphone words and the tape's last words, the same number of each.
    constexpr int lastWords = 60;
    const auto micWords = [](const QString& note) {
        QStringList words;
        for (const QString& line : MeetingNoteRewrite::transcriptOf(note).split(u'\n'))
            if (line.startsWith(QLatin1String("Me: ")))
                words << line.mid(4).split(u' ', Qt::SkipEmptyParts);
        return words;
    };
    const auto lastOf = [](const QStringList& words, int n) {
        return words.mid(std::max<qsizetype>(0, words.size() - n)).join(u' ');
    };
    const QStringList tapeWords = script.join(u' ').split(u' ', Qt::SkipEmptyParts);
    const QString reference = lastOf(tapeWords, lastWords);
    const double werAtWrite = test::wordErrorRate(reference, lastOf(micWords(noteText), lastWords));
    const double werFinal = test::wordErrorRate(reference, lastOf(micWords(finalText), lastWords));

    // A decode the stop stopped waiting for still holds a decoder: the floor is measured once the recorder is gone.
    owned.reset();
    // The floor: the same last chunk decoded alone, and one write of the same note.
    wall.restart();
    std::thread systemAlone([&] {
        transcriber.transcribeSegments(systemDrained, MeetingAudioPath::systemAudio, true, QStringLiteral("direct"));
    });
    transcriber.transcribeSegments(drained, MeetingAudioPath::microphone, true, QStringLiteral("direct"));
    systemAlone.join();
    const double decodeSeconds = seconds(wall);
    wall.restart();
    vaultcrypto::VaultFileIO::writeNote(
        noteText, dir.filePath(QStringLiteral("alone.md")), vaultcrypto::VaultLockState::plaintext());
    const double aloneWriteSeconds = seconds(wall);

    const double stop = drainSeconds + finalizeSeconds;
    const double floor = decodeSeconds + aloneWriteSeconds;
    std::printf("meeting stop-to-note bench: %.0f s of audio, %lld transcript characters, %s\n", double(tape.size()) / 16000.0,
        static_cast<long long>(transcript.size()),
        pinned ? "pinned to 2 cores" : "NOT pinned (fewer than 2 cores allowed)");
    std::printf("  stop to note on disk:   %.3f s = final drain %.3f s + structuring %.4f s + write %.4f s\n", stop,
        drainSeconds, structureSeconds, writeSeconds);
    std::printf("  last windows:           microphone %.1f s, system %.1f s\n", double(drained.size()) / 16000.0,
        double(systemDrained.size()) / 16000.0);
    std::printf("  floor (same run):       %.3f s = both last windows decoded alone at once %.3f s + one note write "
                "%.4f s\n",
        floor, decodeSeconds, aloneWriteSeconds);
    std::printf("  stand-ins:              %d in the note at its write; their decodes in it %.1f s after the stop%s\n",
        standIns, standInsDoneSeconds, MeetingStandIn::anyIn(finalText) ? " (SOME MARKS LEFT)" : "");
    std::printf("  note's last %d microphone words against the tape's script: word error rate %.3f at the write, "
                "%.3f once the stand-ins' words are in\n",
        lastWords, werAtWrite, werFinal);
    if (!paced) {
        std::printf("  stop to note:           %.3f s (goal <= 1.5 s: %s)\n", stop, stop <= 1.5 ? "met" : "MISSED");
        std::printf("  stop / floor:           %.3fx (goal <= 1.3x: %s)\n", stop / floor,
            stop / floor <= 1.3 ? "met" : "MISSED");
        return 0;
    }
    std::printf("  played at %.2fx real time, live preview on, echo 120 ms at -13 dB in the microphone\n", pace);
    std::printf("  lag at the stop click:  microphone %.1f s, system %.1f s (in buffer or in decode)\n", micLagAtStop,
        sysLagAtStop);
    for (size_t i = 0; i < micLagMax.size(); ++i)
        if (double(i) * 10 < minutes)
            std::printf("  largest lag, minutes %3zu-%3zu: microphone %.1f s, system %.1f s\n", i * 10,
                std::min<size_t>(size_t(minutes), i * 10 + 10), micLagMax[i], sysLagMax[i]);
    const size_t last = micLagMax.size() - 1 - (double(micLagMax.size() - 1) * 10 >= minutes ? 1 : 0);
    const bool keptUp = micLagMax[last] <= 60 && sysLagMax[last] <= 60 && micLagMax[last] <= 1.5 * micLagMax[0] + 5
        && sysLagMax[last] <= 1.5 * sysLagMax[0] + 5;
    std::printf("  lanes kept up (last block's largest lag within 1.5x of the first's + 5 s, under 60 s): %s\n",
        keptUp ? "yes" : "NO");
    if (rss.size() >= 2) {
        // The slope of a least-squares line through the minutes after the first five.
        const size_t from = std::min<size_t>(5, rss.size() - 2);
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const double n = double(rss.size() - from);
        for (size_t i = from; i < rss.size(); ++i) {
            sx += double(i);
            sy += rss[i];
            sxx += double(i) * double(i);
            sxy += double(i) * rss[i];
        }
        const double slope = (n * sxy - sx * sy) / std::max(1e-9, n * sxx - sx * sx);
        std::printf("  memory:                 %.1f MB at minute 1, %.1f MB at minute %zu, %.3f MB per minute after "
                    "minute %zu\n",
            rss.front(), rss.back(), rss.size(), slope, from + 1);
    }
    std::printf("  stop to note:           %.3f s (goal <= 3 s: %s)\n", stop, stop <= 3 ? "met" : "MISSED");
    std::printf("  stop / floor:           %.3fx\n", stop / floor);
    return 0;
}
