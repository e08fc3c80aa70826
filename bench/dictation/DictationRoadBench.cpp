// A whole dictation with the application's own binary, from the key release to the text in the field: a private
// X server with openbox and a private PulseAudio server, the paste target in front, right Alt held through XTest
// while flite speaks a phrase into the virtual microphone: three phrases of 3 to 5 seconds and a paragraph of
// about 16 seconds, cleanup off. The stages come from the application's own timing lines (chunk wait, capture
// stop, tail decode); the paste is what is left up to the text in the field. The floor is the recognizer's own
// end of the utterance, measured alone in this run on the same audio, the capture each run kept as its trace: all
// of it fed as it would be while the key is held, then the last 0.1 s block fed and the utterance finished. The decode
// of the whole buffer after the release, which the application did before it decoded as it recorded, is printed beside
// it. Press to recording is taken from this process's own key press to the first sample the capture kept: the
// application's lines give when it saw the press (its start line) and how long after that its first kept sample was
// recorded (the time from its press to the stop less the audio kept). The private server's microphone delivers in real
// time (its sink has a listener), so a late capture loses what was said before it began, as with a person speaking. The
// reference is the same figure for the audio server alone, a bare capture started and read for three seconds.
#include "dictation/delivery/tests/target/PasteTargetProcess.h"
#include "platform/audio/AudioFileFeed.h"
#include "platform/audio/PulseMicrophoneCapture.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/x11/X11Connection.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/PrivateXServer.h"
#include "testing/SpeechFixtures.h"
#include "testing/XTestKeys.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tollvane;

namespace {

struct Phrase {
    const char* name;
    QString text;
};
const Phrase kPhrases[] = {
    {"short 1", QStringLiteral("please call the office and tell them i will be late today")},
    {"short 2", QStringLiteral("the meeting with the design team moved to thursday afternoon")},
    {"short 3", QStringLiteral("remember to buy milk bread and coffee on the way home")},
    {"paragraph",
        QStringLiteral(
            "please send the quarterly report to the marketing team before friday and ask them to check the figures "
            "for the northern region twice before the meeting on monday morning then book a room for the review and "
            "invite everyone who worked on the launch so that we can talk about what went well and what we would like "
            "to do differently next time")},
};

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
    double releaseToText = 0, chunkWait = 0, captureStop = 0, tailDecode = 0;
    double pressToRecording = -1; // the application's figure, from the press it saw
    double keyToRecording = -1; // from this process's key press
    double floorEnd = -1; // the recognizer alone on what the application captured in this run
    double rest() const { return releaseToText - (chunkWait + captureStop + tailDecode); }
};

QRegularExpressionMatch lastMatch(const QRegularExpression& pattern, const QString& log)
{
    QRegularExpressionMatchIterator it = pattern.globalMatch(log);
    QRegularExpressionMatch last;
    while (it.hasNext())
        last = it.next();
    return last;
}

// The last figures of the application's timing lines, in milliseconds; `keyDownAtMs` is when this process pressed
// the key (milliseconds since 1970, the clock the log's stamps are on).
void readStages(const QString& log, Run& run, qint64 keyDownAtMs)
{
    static const QRegularExpression release(
        QStringLiteral("release: chunk-wait ([0-9.]+)s, capture-stop ([0-9.]+)s, tail-decode ([0-9.]+)s"));
    static const QRegularExpression recording(QStringLiteral("dictation start: recording at ([0-9]+)ms since press"));
    static const QRegularExpression started(
        QStringLiteral("^([0-9-]+ [0-9:.]+) dictation start: trigger="), QRegularExpression::MultilineOption);
    if (const auto last = lastMatch(release, log); last.hasMatch()) {
        run.chunkWait = last.captured(1).toDouble() * 1000;
        run.captureStop = last.captured(2).toDouble() * 1000;
        run.tailDecode = last.captured(3).toDouble() * 1000;
    }
    if (const auto last = lastMatch(recording, log); last.hasMatch())
        run.pressToRecording = last.captured(1).toDouble();
    // The start line is written a moment after the application took the press: counting from it errs long.
    if (const auto start = lastMatch(started, log); start.hasMatch() && run.pressToRecording >= 0) {
        const QDateTime seenAt = QDateTime::fromString(start.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        run.keyToRecording
            = std::max(0.0, double(seenAt.toMSecsSinceEpoch()) + run.pressToRecording - double(keyDownAtMs));
    }
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The recognizer alone on `samples`: the end of a live utterance (everything but the last 0.1 s fed beforehand)
// and the decode of the whole buffer, each a median over `runs`, and the text of the live utterance.
struct Floors {
    double end = 0, whole = 0;
    QString text;
};
Floors recognizerFloors(RecognizerPipeline& pipeline, const std::vector<float>& samples, int runs)
{
    Floors floors;
    std::vector<double> ends, wholes;
    const std::span<const float> all(samples);
    const size_t lastBlock = std::min<size_t>(1600, all.size());
    for (int i = 0; i < runs; ++i) {
        std::unique_ptr<RecognizerStream> stream = pipeline.beginStream();
        for (size_t at = 0; at + lastBlock < all.size(); at += 1600)
            (void)stream->feed(all.subspan(at, std::min<size_t>(1600, all.size() - lastBlock - at)));
        const auto start = std::chrono::steady_clock::now();
        (void)stream->feed(all.last(lastBlock));
        const auto finished = stream->finish({});
        ends.push_back(msSince(start));
        if (finished && !finished.value().empty())
            floors.text = finished.value().front().text;
        stream.reset();
        const auto wholeStart = std::chrono::steady_clock::now();
        (void)pipeline.transcribe(samples, {});
        wholes.push_back(msSince(wholeStart));
    }
    floors.end = median(ends);
    floors.whole = median(wholes);
    return floors;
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
        for (const auto& [name, under] :
            {std::pair {"XDG_DATA_HOME", "/.local/share"}, std::pair {"XDG_CONFIG_HOME", "/.config"},
                std::pair {"XDG_STATE_HOME", "/.local/state"}, std::pair {"XDG_CACHE_HOME", "/.cache"}})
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
        return int(
            QDir(dataDir() + QStringLiteral("/partials")).entryList({QStringLiteral("*.md")}, QDir::Files).size());
    }
    // The audio the application kept of its last dictation (its trace), once written; none before.
    std::optional<std::vector<float>> lastCapture(QSet<QString>& seen) const
    {
        QDirIterator it(dataDir() + QStringLiteral("/traces"), {QStringLiteral("audio.wav")}, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (seen.contains(path))
                continue;
            seen.insert(path);
            if (auto samples = AudioFileFeed::readWav(path))
                return std::move(samples).value();
        }
        return std::nullopt;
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

// The audio server's own start: a capture opened and kept for three seconds, less the audio it delivered.
// The machine's load averages as /proc/loadavg gives them (1, 5 and 15 minutes), for the figures' setting.
QString loadAverages()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

double serverStartLatency(const QString& server, int runs)
{
    std::vector<double> late;
    for (int i = 0; i < runs; ++i) {
        PulseMicrophoneCapture capture(server);
        QElapsedTimer timer;
        timer.start();
        capture.startRecording({}, [](std::optional<MicrophoneError>) {});
        spin(3000);
        capture.stopRecording();
        late.push_back(std::max(0.0, double(timer.elapsed()) - capture.sampleCount() / 16.0));
    }
    return median(late);
}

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
    auto loaded = PocketsphinxRecognizer().load({QStringLiteral("en-us"), {}, {}, {}});
    if (!loaded) {
        std::fprintf(stderr, "dictation bench: the recognizer did not load: %s\n", qPrintable(loaded.error().message));
        return 1;
    }
    const std::unique_ptr<RecognizerPipeline> pipeline = std::move(loaded).value();

    QTemporaryDir work;
    struct Spoken {
        const Phrase* phrase;
        QString wav;
        double seconds = 0;
        double floorEnd = 0, wholeDecode = 0;
        QString floorText; // what the recognizer alone makes of the file
    };
    std::vector<Spoken> spoken;
    for (const Phrase& phrase : kPhrases) {
        Spoken s {&phrase,
            work.filePath(
                QString::fromLatin1(phrase.name).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".wav"))};
        if (!test::speak(phrase.text, QStringLiteral("slt"), s.wav, &why)) {
            std::fprintf(stderr, "dictation bench: flite: %s\n", qPrintable(why));
            return 1;
        }
        const auto samples = AudioFileFeed::readWav(s.wav);
        if (!samples) {
            std::fprintf(stderr, "dictation bench: %s\n", qPrintable(samples.error()));
            return 1;
        }
        s.seconds = double(samples.value().size()) / 16000.0;
        // What the capture holds at the release: a little silence, the phrase, the pause before the key comes up.
        std::vector<float> captured(size_t(0.3 * 16000), 0.0f);
        captured.resize(captured.size() + samples.value().size() + size_t(0.6 * 16000), 0.0f);
        std::copy(samples.value().begin(), samples.value().end(), captured.begin() + qsizetype(0.3 * 16000));
        const Floors floors = recognizerFloors(*pipeline, captured, std::max(3, runs));
        s.floorEnd = floors.end;
        s.wholeDecode = floors.whole;
        s.floorText = floors.text;
        spoken.push_back(s);
    }

    RightAlt key(x.display());
    if (!key.ready()) {
        std::fprintf(stderr, "dictation bench: no XTest connection\n");
        return 1;
    }
    QJsonObject prefs;
    prefs.insert(QStringLiteral("hasOnboarded"), true);
    prefs.insert(QStringLiteral("useClaude"), false);
    // Each dictation's captured audio is kept as its trace, so the floor is taken on exactly what was heard.
    prefs.insert(QStringLiteral("tracingEnabled"), true);
    prefs.insert(QStringLiteral("tracingAudioEnabled"), true);
    Application app(work.filePath(QStringLiteral("home")), x.display(), pulse.serverAddress(), prefs);
    if (!app.launched()) {
        std::fprintf(stderr, "dictation bench: the application did not launch\n");
        return 1;
    }
    std::printf("dictation release-to-text (the application's binary, private Xvfb + openbox and PulseAudio, "
                "pocketsphinx en-us, cleanup off), medians of %d runs; load average at the start %s\n",
        runs, qPrintable(loadAverages()));
    std::vector<double> pressToRecording, keyToRecording;
    QSet<QString> tracesSeen;
    double firstPress = -1;
    double firstReleaseToText = -1; // the first dictation after launch, against the later runs of its phrase
    std::vector<double> laterReleaseToText;
    for (const Spoken& phrase : spoken) {
        std::vector<Run> measured;
        QString lastText;
        for (int i = 0; i < runs; ++i) {
            test::PasteTargetProcess editor(x.display(), QStringLiteral("Editor"));
            if (!editor.started()) {
                std::fprintf(stderr, "dictation bench: %s\n", qPrintable(editor.error()));
                return 1;
            }
            const int before = app.checkpoints();
            bool recording = false;
            qint64 keyDownAtMs = 0;
            for (int attempt = 0; attempt < 60 && !recording; ++attempt) {
                keyDownAtMs = QDateTime::currentMSecsSinceEpoch();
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
            if (!pulse.play(phrase.wav, &why)) {
                std::fprintf(stderr, "dictation bench: play: %s\n", qPrintable(why));
                return 1;
            }
            spin(600);
            QElapsedTimer timer;
            key.set(false);
            timer.start();
            if (!spinUntil([&] { return !editor.text().isEmpty(); }, 60000)) {
                std::fprintf(stderr, "dictation bench: %s run %d never reached the field\n", phrase.phrase->name, i);
                return 1;
            }
            Run run;
            run.releaseToText = double(timer.nsecsElapsed()) / 1e6;
            spin(1500); // the log's queue
            readStages(app.log(), run, keyDownAtMs);
            if (const auto heard = app.lastCapture(tracesSeen))
                run.floorEnd = recognizerFloors(*pipeline, *heard, 3).end;
            if (run.keyToRecording >= 0) {
                if (firstPress < 0)
                    firstPress = run.keyToRecording;
                keyToRecording.push_back(run.keyToRecording);
                pressToRecording.push_back(run.pressToRecording);
            }
            lastText = editor.text();
            if (firstReleaseToText < 0)
                firstReleaseToText = run.releaseToText;
            else if (&phrase == &spoken.front())
                laterReleaseToText.push_back(run.releaseToText);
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
        // The floor on the audio the application captured in each run, which the phrase reached through the audio
        // server; on the phrase's file when no capture was kept.
        std::vector<double> floors;
        for (const Run& run : measured)
            if (run.floorEnd >= 0)
                floors.push_back(run.floorEnd);
        const bool onCapture = !floors.empty();
        const double floorEnd = onCapture ? median(floors) : phrase.floorEnd;
        const double total = med(&Run::releaseToText);
        const double goal = 0.1 * phrase.seconds * 1000 + 150;
        std::printf(
            "%-9s %4.1f s  release-to-text %5.0f ms (goal <= %4.0f: %s) | chunk wait %3.0f, capture stop %3.0f, "
            "tail decode %4.0f, paste and hand-offs %4.0f ms | recognizer's end alone %4.0f ms on %s, "
            "ratio %.2f "
            "(goal <= 1.5: %s) | whole-buffer decode %5.0f ms | word errors %.2f, the recognizer alone on the file "
            "%.2f\n",
            phrase.phrase->name, phrase.seconds, total, goal, total <= goal ? "met" : "MISSED", med(&Run::chunkWait),
            med(&Run::captureStop), med(&Run::tailDecode), median(rests), floorEnd,
            onCapture ? "the captured audio" : "the file", floorEnd > 0 ? total / floorEnd : 0.0,
            total <= 1.5 * floorEnd ? "met" : "MISSED", phrase.wholeDecode,
            test::wordErrorRate(phrase.phrase->text, lastText),
            test::wordErrorRate(phrase.phrase->text, phrase.floorText));
        if (qEnvironmentVariableIsSet("TOLLVANE_BENCH_KEEP_LOG"))
            std::printf("          field: %s\n          alone: %s\n", qPrintable(lastText), qPrintable(phrase.floorText));
    }
    std::printf("first dictation after launch: release-to-text %.0f ms | the later runs of its phrase: median %.0f ms\n",
        firstReleaseToText, median(laterReleaseToText));
    std::printf("press to recording, from the key press to the first kept sample: first press after launch %.0f ms, "
                "median %.0f ms, worst %.0f ms of %zu (goal < 150) | of it from the press the application saw: median "
                "%.0f ms | the audio server's own start, a bare capture: median %.0f ms\n",
        firstPress, median(keyToRecording),
        keyToRecording.empty() ? 0.0 : *std::max_element(keyToRecording.begin(), keyToRecording.end()),
        keyToRecording.size(), median(pressToRecording), serverStartLatency(pulse.serverAddress(), 5));
    std::printf("load average at the end %s\n", qPrintable(loadAverages()));
    if (const QString keep = qEnvironmentVariable("TOLLVANE_BENCH_KEEP_LOG"); !keep.isEmpty()) {
        QFile out(keep);
        if (out.open(QIODevice::WriteOnly))
            out.write(app.log().toUtf8());
    }
    return 0;
}
