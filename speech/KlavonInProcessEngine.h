#pragma once
#include "foundation/Result.h"
#include "foundation/SerialQueue.h"

#include <QString>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace tollvane {

// A race of an operation against a deadline on a replaceable clock. Neither side is stopped by the other:
// the operation always runs to its end, and the loser's value is dropped.
struct KlavonDeadline {
    using Sleep = std::function<void(double seconds)>;
    struct TimedOut { };
    template<typename T> using Outcome = std::variant<T, TimedOut>;

    template<typename T> static Outcome<T> run(double seconds, const Sleep& sleep, std::function<T()> operation)
    {
        struct Once {
            std::mutex lock;
            bool done = false;
            std::promise<Outcome<T>> result;
            void offer(Outcome<T> value)
            {
                std::lock_guard guard(lock);
                if (done)
                    return;
                done = true;
                result.set_value(std::move(value));
            }
        };
        auto once = std::make_shared<Once>();
        auto future = once->result.get_future();
        std::thread([once, operation = std::move(operation)] { once->offer(Outcome<T>(operation())); }).detach();
        std::thread([once, sleep, seconds] {
            sleep(seconds);
            once->offer(Outcome<T>(TimedOut {}));
        }).detach();
        return future.get();
    }

    // Blocks for max(seconds, 0).
    static void realSleep(double seconds);
};

struct KlavonAudioWindows {
    // Windows of at most maxSeconds; each but the last ends at the start of the quietest 20 ms frame of its
    // last searchSeconds (the earliest on ties).
    static std::vector<std::vector<float>> split(
        const std::vector<float>& samples, int sampleRate, double maxSeconds, double searchSeconds);
};

// Runs the in-house model inside the process for dictation and meetings: one shared lazy load that can be
// started early and dropped, one decode at a time (dictation first among waiters), a bounded wait for the
// model, a deadline per decode, and text or one of five failures so the caller can fall back to Whisper.
// The blocking transcribe calls run window by window on the decode queue.
//
// Thread rule: any thread; transcribe() blocks its caller for the decode, so call it off the main thread. The
// state is guarded by m_mutex, never held across a load or a decode. Timers and racers are detached threads
// that hold the engine weakly, so create the engine through create().
class KlavonInProcessEngine : public std::enable_shared_from_this<KlavonInProcessEngine> {
public:
    enum class Caller { dictation, meeting };
    enum class Failure { loadFailed, error, timeout, empty, busy };

    using TranscribeFn = std::function<Result<QString, QString>(const std::vector<float>&)>;
    using Loader = std::function<Result<TranscribeFn, QString>()>;

    struct Options {
        std::function<double(int sampleCount)> deadline = defaultDeadline;
        std::function<double(Caller)> queueBound = defaultQueueBound;
        KlavonDeadline::Sleep sleep = KlavonDeadline::realSleep;
        std::function<void(const QString&)> log; // the application log when unset
        Loader loader;
    };

    static std::shared_ptr<KlavonInProcessEngine> create(Options options);

    // The text, or nothing after the fallback line went to the log.
    std::optional<QString> transcribe(const std::vector<float>& samples, Caller caller);
    // Starts the load if none is held; returns at once.
    void prewarm();
    // Drops the load; a decode holding the model keeps it until it ends.
    void unload();

    static double defaultDeadline(int sampleCount);
    static double defaultQueueBound(Caller caller);
    static QString toRaw(Caller caller);
    static constexpr const char* decodeQueueLabel = "com.tollvane.klavon.decode";

private:
    using LoadResult = Result<TranscribeFn, QString>;
    struct Waiter {
        int id;
        Caller caller;
        std::shared_ptr<std::promise<bool>> resume;
    };

    explicit KlavonInProcessEngine(Options options);
    std::variant<QString, Failure> attempt(const std::vector<float>& samples, Caller caller);
    bool acquireModel(Caller caller);
    void releaseModel();
    void queueBoundRanOut(int id);
    std::shared_future<LoadResult> currentLoad();

    const Options m_options;
    const std::shared_ptr<SerialQueue> m_decodeQueue;
    std::mutex m_mutex;
    std::optional<std::shared_future<LoadResult>> m_loadTask;
    quint64 m_loadID = 0; // which load m_loadTask is, so a late failure clears only its own
    bool m_modelBusy = false;
    std::deque<Waiter> m_waiting;
    int m_nextWaiterID = 0;
};

struct TranscriptionEngineDecision {
    // "<caller>: klavon engine failed (<reason>), falling back to Whisper"
    static QString fallbackLogLine(KlavonInProcessEngine::Failure reason, KlavonInProcessEngine::Caller caller);
};

} // namespace tollvane
