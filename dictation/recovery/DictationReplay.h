#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace tollvane {

// A debug facility: "tollvane://debug/replay-dictation?file=<path>[&hold=<s>]" runs a recorded file through the
// real dictation path as if push-to-talk were held for its length, and logs how long the result took. Off unless
// the preference "DebugDictationReplayEnabled" is true, and only for files inside the application's own folders,
// since any program or web page can open such a link.
struct DictationReplayRequest {
    QString file;
    std::optional<double> holdSeconds;
    bool operator==(const DictationReplayRequest&) const = default;
};

struct DictationReplayGate {
    enum class Reason { replayDisabled, noFileParameter, relativePath, fileNotFound, badHold, outsideAppFolders };
    struct Ignore {
        bool operator==(const Ignore&) const = default;
    };
    struct Reject {
        Reason reason;
        bool operator==(const Reject&) const = default;
    };
    struct Run {
        DictationReplayRequest request;
        bool operator==(const Run&) const = default;
    };
    using Decision = std::variant<Ignore, Reject, Run>;

    static constexpr const char* preferenceKey = "DebugDictationReplayEnabled";

    static bool isReplayURL(const QUrl& url);
    // `allowedFolders`: the only folders a replayed file may lie in (symbolic links resolved).
    static Decision decide(const QUrl& url, bool enabled, const std::function<bool(const QString&)>& fileExists,
        const QStringList& allowedFolders);
    static QString rejectLine(Reason reason);
    // The application-support and cache folders.
    static QStringList applicationFolders();
    static bool isInside(const QString& path, const QStringList& folders);
};

// The armed replay, shared by the runner, the transcriber (which takes the samples when its capture starts) and
// the dictation controller (which asks whether a replay is live). `m_lock` guards `armed` and `expiresAt`.
class DictationReplayState {
public:
    struct Armed {
        std::vector<float> samples;
        double holdSeconds = 0;
        bool operator==(const Armed&) const = default;
    };

    explicit DictationReplayState(std::function<QDateTime()> now = {});
    static DictationReplayState& shared();

    void arm(std::vector<float> samples, double holdSeconds);
    bool isLive();
    // The armed replay, once; the replay stays live for the rest of the session.
    std::optional<Armed> beginCapture();
    void disarm();

private:
    bool liveLocked();

    std::mutex m_lock;
    std::function<QDateTime()> m_now;
    std::optional<Armed> m_armed;
    std::optional<QDateTime> m_expiresAt;
};

struct DictationReplayPacing {
    static constexpr int sampleRate = 16000;
    static constexpr int bufferSamples = 1600;
    // The recording cut or padded with silence to the hold, in buffers of 1600 (the last padded).
    static std::vector<std::vector<float>> buffers(const std::vector<float>& samples, double holdSeconds);
};

struct DictationReplayOutput {
    static QString doneLine(qint64 pasteReadyMs, qint64 textChars);
};

struct DictationReplayWav {
    enum class LoadError { unreadable, conversionFailed };
    // 16 kHz mono samples of a WAV file (any rate and channel count, integer or float samples).
    static std::variant<std::vector<float>, LoadError> load(const QString& path);
    static QString errorName(LoadError error);
};

// What the runner needs of the dictation controller.
class DictationReplayController {
public:
    virtual ~DictationReplayController() = default;
    virtual bool isRecordingOrProcessing() const = 0;
    // The push-to-talk key (right Alt), without Ctrl.
    virtual void pushToTalkPressed() = 0;
    virtual void pushToTalkReleased() = 0;
};

// Drives one replay on the main thread: load (on the thread pool), arm, press, hold, release, wait for the
// session, disarm. `done` runs once at the end, whatever happened.
struct DictationReplayRunner {
    struct Timing {
        int settleMs = 1000;
        int pollMs = 500;
        int maxPolls = 121;
    };
    // Reads the preference and the application folders, then runs or logs the refusal.
    static void handle(const QUrl& url, DictationReplayController& controller);
    static void run(const DictationReplayRequest& request, DictationReplayController& controller,
        DictationReplayState& state, const std::function<void(const QString&)>& log, Timing timing,
        std::function<void()> done = {});

private:
    static void pressAndHold(const DictationReplayRequest& request, std::vector<float> samples,
        DictationReplayController& controller, DictationReplayState& state,
        const std::function<void(const QString&)>& log, Timing timing, const std::function<void()>& finish);
};

} // namespace tollvane
