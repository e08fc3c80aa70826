#pragma once
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tollvane::test {

// A PulseAudio server of the test's own: its own runtime folder, socket, cookie-less anonymous access, no
// D-Bus and nothing of the user's session. It has a null sink ("tollvane_speaker", 48 kHz) whose monitor feeds
// a virtual source ("tollvane_mic", a remapped source and the default input), so what is played into the sink
// is what a capture of the default input records. Run as root, the server warns and runs in user mode, which is all a
// test needs. Stopped (and its folder removed) when the object goes.
//
// Each sink a microphone is fed from is also looped at 20 ms into a sink of its own ("tollvane_clock"): with
// nothing recording, a null sink renders up to two seconds ahead of the clock (its largest block), so a player's
// first two seconds would be gone before a capture connects, and a capture that connects would wait up to two
// seconds for its first sample. The loop keeps the sink rendering in real time, as a microphone delivers what is
// said as it is said, while the players keep their default buffer (smaller ones underrun on a busy machine and cut
// gaps into the speech). The loop is the server's own, so it is no client stream.
class PrivatePulseAudio {
public:
    static constexpr const char* kSink = "tollvane_speaker";
    static constexpr const char* kSource = "tollvane_mic";
    static constexpr const char* kClock = "tollvane_clock";

    PrivatePulseAudio();
    ~PrivatePulseAudio();
    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    // Starts the server and waits until it answers; false with the reason when it cannot.
    bool start(QString* whyNot);
    // Ends the server at once (SIGKILL), as a crash would.
    void kill();
    bool isRunning() const;

    // "unix:<folder>/native", for libpulse and the command-line tools.
    QString serverAddress() const;
    // Plays a sound file into the sink and returns once it has been played.
    bool play(const QString& path, QString* error = nullptr);
    // Runs pactl against this server; its standard output goes to `output`.
    bool pactl(const QStringList& args, QString* output = nullptr, QString* error = nullptr);
    // Removes the virtual source, as when a microphone is unplugged.
    bool unplugMicrophone(QString* error = nullptr);

    // Plugs in a further microphone `source` (48 kHz stereo) fed by a null sink `feed` of its own, apart from the
    // speaker; what playInto(feed, …) plays is what a capture of `source` records.
    bool addMicrophone(
        const QString& feed, const QString& source, const QString& description, QString* error = nullptr);
    // Unplugs a microphone added with addMicrophone (its sink stays).
    bool unplugMicrophone(const QString& source, QString* error);
    // Plays a sound file into the sink `sink` and returns once it has been played.
    bool playInto(const QString& sink, const QString& path, QString* error = nullptr);
    // Leaks what plays into `speakerSink` back into the microphone fed by `micFeed`, at `volumePercent` of its
    // level, as loudspeakers heard by a microphone in the same room. `delayMs` is the loop's asked latency; the loop
    // never retunes its rate to chase it, since a room's echo keeps one delay and a drifting one defeats any
    // canceller, so the echo comes as late as the loop's buffers make it (seen: 0.35–0.5 s) and stays there.
    bool addEchoPath(
        const QString& speakerSink, const QString& micFeed, int delayMs, int volumePercent, QString* error = nullptr);
    // The server's index of the source `name`; -1 when there is none.
    int sourceIndex(const QString& name);

    // Tests that need the server skip where it cannot start, except under CI (CI=true), where they fail.
    static bool requiredHere();

private:
    QProcessEnvironment clientEnvironment() const;
    // The command that loops `sink`'s monitor into the clock sink at 20 ms.
    static QStringList realTimeLoop(const QString& sink);

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_server;
    QString m_log;
    int m_sourceModule = -1;
    QHash<QString, int> m_addedSourceModules;
};

} // namespace tollvane::test

// Starts `server` (a PrivatePulseAudio) or ends the test: skipped with the reason, failed under CI.
#define TOLLVANE_START_PRIVATE_PULSE(server)                                                                           \
    do {                                                                                                               \
        QString whyNot_;                                                                                               \
        if (!(server).start(&whyNot_)) {                                                                               \
            if (::tollvane::test::PrivatePulseAudio::requiredHere())                                                   \
                FAIL() << "private PulseAudio server did not start: " << whyNot_.toStdString();                        \
            else                                                                                                       \
                GTEST_SKIP() << "private PulseAudio server did not start: " << whyNot_.toStdString();                  \
        }                                                                                                              \
    } while (0)
