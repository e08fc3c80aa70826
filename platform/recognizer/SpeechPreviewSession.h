#pragma once
#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace tollvane {

class StreamResampler;

// One result of a streaming session: a volatile hypothesis of the utterance in progress, or the final text of an
// utterance that ended. `epoch` is the owner's chunk epoch of the audio that produced it.
struct PreviewResult {
    QString text;
    bool isFinal = false;
    int epoch = 0;
    bool operator==(const PreviewResult&) const = default;
};

struct SpeechPreviewSamples {
    // Each sample clamped to -1…1 and scaled by 32767, halves away from zero; not a number gives 32767.
    static std::vector<int16_t> toInt16(std::span<const float> samples);
};

// A streaming recognizer as the session drives it, on the session's thread only.
class PreviewStreamDecoder {
public:
    virtual ~PreviewStreamDecoder() = default;
    // The rate the loaded model expects; the session converts to it.
    virtual int sampleRate() const = 0;
    virtual bool startUtterance() = 0;
    virtual bool process(std::span<const int16_t> samples) = 0;
    // The best guess for the utterance so far (empty: none yet).
    virtual QString hypothesis() = 0;
    // True once the decoder heard speech and then a pause long enough to end the utterance.
    virtual bool utteranceEnded() = 0;
    // Ends the utterance and answers its final text.
    virtual QString endUtterance() = 0;
};

// One live lane's streaming recognition on a thread of its own. append() and reset() only queue: the thread decodes
// in order, turns changed hypotheses into volatile results and utterance ends into finals, and hands them out
// through takeResults() after resultsReady(). A reset finalizes the utterance in progress (its results keep the old
// epoch) and starts a fresh one. Audio arrives as 16 kHz mono; when the model expects another rate the session
// converts it. The queue is measured: once more than kBacklogLimitSeconds of audio waits, the session drops it, takes
// no more and says backlogExceeded(), so a session slower than the audio cannot grow memory and drift behind.
// Volatile results waiting to be taken collapse into the newest, since each replaces the last.
class SpeechPreviewSession : public QObject {
    Q_OBJECT
public:
    static constexpr double kBacklogLimitSeconds = 30.0;
    static constexpr int kInputRate = 16000;

    // Starts the thread and the first utterance; `log` receives the session's lines (may be empty).
    explicit SpeechPreviewSession(std::unique_ptr<PreviewStreamDecoder> decoder,
        std::function<void(const QString&)> log = {}, QObject* parent = nullptr);
    ~SpeechPreviewSession() override;

    void append(std::vector<float> samples, int epoch);
    void reset(int epoch);
    // Finalizes what was queued and ends the thread; results produced by it can still be taken.
    void finish();

    std::vector<PreviewResult> takeResults();
    // Seconds of 16 kHz audio queued and not yet decoded.
    double backlogSeconds() const;
    bool overloaded() const;
    // The last reset could not start a fresh utterance: the session hears nothing more.
    bool resetHasFailed() const;
    // Nothing queued and nothing being decoded.
    bool idle() const;

signals:
    // From the session's thread: connect queued.
    void resultsReady();
    void backlogExceeded(double seconds);
    void resetFailed();

private:
    struct Item {
        std::vector<float> samples;
        int epoch = 0;
        bool isReset = false;
    };
    void run();
    void decode(const Item& item);
    void finalizeUtterance(int epoch);
    void publish(PreviewResult result);
    void log(const QString& line) const;

    std::unique_ptr<PreviewStreamDecoder> m_decoder;
    std::function<void(const QString&)> m_log;
    std::unique_ptr<StreamResampler> m_resampler; // null when the model takes 16 kHz

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    qsizetype m_queuedSamples = 0;
    bool m_finishing = false;
    bool m_overloaded = false;
    bool m_resetFailed = false;
    bool m_busy = false;
    std::vector<PreviewResult> m_results;

    // The thread's own.
    bool m_live = false;
    QString m_lastHypothesis;
    int m_epoch = 0;
    std::thread m_thread;
};

} // namespace tollvane
