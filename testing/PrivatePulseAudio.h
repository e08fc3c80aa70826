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
class PrivatePulseAudio {
public:
    static constexpr const char* kSink = "tollvane_speaker";
    static constexpr const char* kSource = "tollvane_mic";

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
    // The server's index of the source `name`; -1 when there is none.
    int sourceIndex(const QString& name);

    // Tests that need the server skip where it cannot start, except under CI (CI=true), where they fail.
    static bool requiredHere();

private:
    QProcessEnvironment clientEnvironment() const;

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
