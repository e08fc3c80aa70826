// A whole dictation with the application's own binary, from the key release to the text in the field: a private
// X server with openbox and a private PulseAudio server, the paste target in front, right Alt held through XTest
// while flite speaks a sentence of about ten seconds into the virtual microphone. The stages come from the
// application's own timing lines (chunk wait, capture stop, tail decode, cleanup); the paste is what is left
// up to the text in the field. The floor is the recognizer's decode of the same audio alone, in this run, plus
// the cleanup stage. Cleanup off, then through a stand-in for the Claude Code tool.
#include "dictation/delivery/tests/target/PasteTargetProcess.h"
#include "platform/audio/AudioFileFeed.h"
#include "platform/audio/MemoryMicrophoneCapture.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/x11/X11Connection.h"
#include "speech/Transcriber.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/PrivateXServer.h"
#include "testing/SpeechFixtures.h"
#include "testing/XTestKeys.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>


using namespace tollvane;

namespace {

const QString kSentence = QStringLiteral(
    "please send the quarterly report to the marketing team before friday and ask them to check the figures for "
    "the northern region twice before the meeting on monday morning");

void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Run {
    double releaseToText = 0, chunkWait = 0, captureStop = 0, tailDecode = 0, cleanup = 0;
    double rest() const { return releaseToText - (chunkWait + captureStop + tailDecode + cleanup); }
};

// The last figures of the application's timing lines, in milliseconds.
void readStages(const QString& log, Run& run)
{
    static const QRegularExpression release(
        QStringLiteral("release: chunk-wait ([0-9.]+)s, capture-stop ([0-9.]+)s, tail-decode ([0-9.]+)s"));
    static const QRegularExpression cleanup(QStringLiteral("⏱ cleanup \\([^)]*\\): ([0-9.]+)s"));
    QRegularExpressionMatchIterator it = release.globalMatch(log);
    QRegularExpressionMatch last;
    while (it.hasNext())
        last = it.next();
    if (last.hasMatch()) {
        run.chunkWait = last.captured(1).toDouble() * 1000;
        run.captureStop = last.captured(2).toDouble() * 1000;
        run.tailDecode = last.captured(3).toDouble() * 1000;
    }
    it = cleanup.globalMatch(log);
    last = {};
    while (it.hasNext())
        last = it.next();
    run.cleanup = last.hasMatch() ? last.captured(1).toDouble() * 1000 : 0;
}

class Application {
public:
    Application(const QString& home, const QString& display, const QString& pulse, const QJsonObject& prefs)
        : m_home(home)
    {
        QDir().mkpath(home + QStringLiteral("/.config/Marrowbeck"));
        QFile file(home + QStringLiteral("/.config/Marrowbeck/preferences.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(prefs).toJson());
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        for (const auto& [name, under] : {std::pair {"XDG_DATA_HOME", "/.local/share"},
                 std::pair {"XDG_CONFIG_HOME", "/.config"}, std::pair {"XDG_STATE_HOME", "/.local/state"},
                 std::pair {"XDG_CACHE_HOME", "/.cache"}})
            env.insert(QString::fromLatin1(name), home + QString::fromLatin1(under));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        env.insert(QStringLiteral("PULSE_SERVER"), pulse);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(TOLLVANE_APP_EXECUTABLE));
    }
    ~Application()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    QString dataDir() const { return m_home + QStringLiteral("/.local/share/Marrowbeck"); }
    bool launched()
    {
        return spinUntil([&] { return QFile::exists(dataDir() + QStringLiteral("/crash-sentinel")); }, 20000);
    }
    int checkpoints() const
    {
        return int(QDir(dataDir() + QStringLiteral("/partials")).entryList({QStringLiteral("*.md")}, QDir::Files).size());
    }
    QString log() const
    {
        QFile f(m_home + QStringLiteral("/.local/state/Marrowbeck/Marrowbeck.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QString m_home;
    QProcess m_process;
};

class RightAlt {
public:
    explicit RightAlt(const QString& display)
        : m_x(X11Connection::open(display.toUtf8().constData(), nullptr))
    {
    }
    bool ready() const { return m_x != nullptr; }
    void set(bool down) { test::postKey(m_x->connection(), m_x->keycodesFor(0xffea).value(0), down); }

private:
    std::unique_ptr<X11Connection> m_x;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen"); // this process shows nothing; its children use the private display
    QApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    test::PrivateXServer x({.windowManager = true});
    if (!x.started()) {
        std::fprintf(stderr, "dictation bench: no private X server: %s\n", qPrintable(x.error()));
        return 1;
    }
    test::PrivatePulseAudio pulse;
    QString why;
    if (!pulse.start(&why)) {
        std::fprintf(stderr, "dictation bench: no private PulseAudio: %s\n", qPrintable(why));
        return 1;
    }
    QTemporaryDir work;
    const QString wav = work.filePath(QStringLiteral("sentence.wav"));
    if (!test::speak(kSentence, QStringLiteral("slt"), wav, &why)) {
        std::fprintf(stderr, "dictation bench: flite: %s\n", qPrintable(why));
        return 1;
    }
    const auto samples = AudioFileFeed::readWav(wav);
    if (!samples) {
        std::fprintf(stderr, "dictation bench: %s\n", qPrintable(samples.error()));
        return 1;
    }

    // The floor: the packaged recognizer's decode of the same audio, as the tail decode calls it, alone.
    TranscriberBackends backends;
    backends.bundled = std::make_shared<PocketsphinxRecognizer>();
    backends.storeRoot = work.filePath(QStringLiteral("store"));
    Transcriber transcriber(backends, std::make_shared<MemoryMicrophoneCapture>(),
        {[](const QString&) {}, [](ErrorArea, const QString&, const QString&) {}, [](const QString&, const QString&) {}});
    if (!transcriber.warmUp(QStringLiteral("small.en"))) {
        std::fprintf(stderr, "dictation bench: the recognizer did not load\n");
        return 1;
    }
    std::vector<double> floors;
    for (int i = 0; i < std::max(3, runs); ++i) {
        const auto start = std::chrono::steady_clock::now();
        transcriber.decodeChunk(samples.value(), QString(), QStringLiteral("tail"));
        floors.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double decodeFloor = median(floors);

    // The stand-in for the Claude Code tool, in a folder of its own (it records its calls beside itself).
    const QString claude = work.filePath(QStringLiteral("claude"));
    QFile::copy(QStringLiteral(TOLLVANE_FAKE_CLAUDE_SCRIPT), claude);
    QFile::setPermissions(claude, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    RightAlt key(x.display());
    if (!key.ready()) {
        std::fprintf(stderr, "dictation bench: no XTest connection\n");
        return 1;
    }
    std::printf("dictation release-to-text (the application's binary, private Xvfb + openbox and PulseAudio, "
                "pocketsphinx en-us)\n");
    std::printf("sentence: %.1f s of audio; recognizer decode alone (floor): median %.0f ms of %zu\n",
        double(samples.value().size()) / 16000.0, decodeFloor, floors.size());

    for (const bool cleanup : {false, true}) {
        QJsonObject prefs;
        prefs.insert(QStringLiteral("hasOnboarded"), true);
        prefs.insert(QStringLiteral("useClaude"), cleanup);
        prefs.insert(QStringLiteral("claudePath"), claude);
        Application app(work.filePath(cleanup ? QStringLiteral("home-cleanup") : QStringLiteral("home-plain")),
            x.display(), pulse.serverAddress(), prefs);
        if (!app.launched()) {
            std::fprintf(stderr, "dictation bench: the application did not launch\n");
            return 1;
        }
        std::vector<Run> measured;
        for (int i = 0; i < runs; ++i) {
            test::PasteTargetProcess editor(x.display(), QStringLiteral("Editor"));
            if (!editor.started()) {
                std::fprintf(stderr, "dictation bench: %s\n", qPrintable(editor.error()));
                return 1;
            }
            const int before = app.checkpoints();
            bool recording = false;
            for (int attempt = 0; attempt < 60 && !recording; ++attempt) {
                key.set(true);
                recording = spinUntil([&] { return app.checkpoints() > before; }, 2000);
                if (!recording) {
                    key.set(false);
                    spin(1000);
                }
            }
            if (!recording) {
                std::fprintf(stderr, "dictation bench: the capture never began\n");
                return 1;
            }
            spin(300);
            if (!pulse.play(wav, &why)) {
                std::fprintf(stderr, "dictation bench: play: %s\n", qPrintable(why));
                return 1;
            }
            spin(600);
            QElapsedTimer timer;
            key.set(false);
            timer.start();
            if (!spinUntil([&] { return !editor.text().isEmpty(); }, 60000)) {
                std::fprintf(stderr, "dictation bench: run %d never reached the field\n", i);
                return 1;
            }
            Run run;
            run.releaseToText = double(timer.nsecsElapsed()) / 1e6;
            spin(1500); // the log's queue
            readStages(app.log(), run);
            measured.push_back(run);
            editor.close();
            spin(300);
        }
        auto med = [&](double Run::*field) {
            std::vector<double> values;
            for (const Run& run : measured)
                values.push_back(run.*field);
            return median(values);
        };
        std::vector<double> rests;
        for (const Run& run : measured)
            rests.push_back(run.rest());
        const double total = med(&Run::releaseToText), cleanupMs = med(&Run::cleanup);
        const double floor = decodeFloor + cleanupMs;
        std::printf("%-22s runs %d  release-to-text median %6.0f ms | chunk wait %4.0f, capture stop %4.0f, tail "
                    "decode %5.0f, cleanup %5.0f, paste and hand-offs %5.0f ms | floor %5.0f ms, ratio %.2f (goal "
                    "<= 1.30)\n",
            cleanup ? "cleanup (stand-in tool)" : "cleanup off", runs, total, med(&Run::chunkWait),
            med(&Run::captureStop), med(&Run::tailDecode), cleanupMs, median(rests), floor,
            floor > 0 ? total / floor : 0.0);
    }
    return 0;
}
