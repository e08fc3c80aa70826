// Stop to note on disk for a ten-minute call: flite sentences on the microphone and, half a tape later and softer,
// on the system lane, played into the meeting recorder on a virtual clock (as the recorder bench does), then the
// stop timed in three parts: the recorder's final drain of both lanes, the structuring (a provider that answers at
// once, so only the prompts, windows and reply parsing cost), and the finalizer writing the note, its journal line and
// Home note into a fresh vault (polish off). Beside it, in the same run, the floor: the recognizer decoding the same
// two last windows alone, both at once, plus one write of the same note. Pinned to two cores. Goals: the stop within
// 1.5 s, and within 1.3x of the floor.
#include "meetings/finalize/MeetingFinalizer.h"
#include "meetings/finalize/MeetingStructuring.h"
#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/MeetingRecorder.h"

#include "bench/meetings/MeetingBenchTape.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "speech/Transcriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <mutex>
#include <thread>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool pinned = bench::pinToTwoCores();
    QTemporaryDir dir;
    QString why;
    const std::optional<std::vector<float>> recorded = bench::tenMinuteTape(dir, &why);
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
    SampleBuffer buffer;
    SampleBuffer systemBuffer;
    bench::TwoLanePlayer player(tape, system, buffer, systemBuffer);
    std::mutex windowsMutex;
    std::vector<float> lastWindow;
    std::vector<float> lastSystemWindow;
    MeetingRecorder::Options options = bench::recorderOptions(dir, player.clock());
    options.decode = [&](const std::vector<float>& window, MeetingAudioPath path, bool hardCut, const QString& label) {
        if (!label.startsWith(QLatin1String("preview"))) {
            std::lock_guard lock(windowsMutex);
            (path == MeetingAudioPath::systemAudio ? lastSystemWindow : lastWindow) = window;
        }
        return transcriber.transcribeSegments(window, path, hardCut, label);
    };
    options.system = {[] { return std::optional<QString>(); }, [] {}, &systemBuffer};
    MeetingRecorder recorder(
        &transcriber, {[](bool) { return std::optional<QString>(); }, [] {}, &buffer}, std::move(options));
    recorder.start(QStringLiteral("small.en"), MeetingCaptureMode::call);
    player.waitForEnd();

    // The stop: the final drain, then the finalizer with its structuring timed inside it.
    QElapsedTimer wall;
    wall.start();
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
    std::printf("  stop to note:           %.3f s (goal <= 1.5 s: %s)\n", stop, stop <= 1.5 ? "met" : "MISSED");
    std::printf(
        "  stop / floor:           %.3fx (goal <= 1.3x: %s)\n", stop / floor, stop / floor <= 1.3 ? "met" : "MISSED");
    return 0;
}
