#include "speech/KlavonInProcessEngine.h"

#include "diagnostics/MarrowbeckLog.h"
#include "packages/KlavonKit/KlavonText/KlavonNumberRepair.h"

#include <QStringList>
#include <chrono>
#include <limits>

namespace tollvane {

void KlavonDeadline::realSleep(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::vector<std::vector<float>> KlavonAudioWindows::split(
    const std::vector<float>& samples, int sampleRate, double maxSeconds, double searchSeconds)
{
    const qsizetype n = qsizetype(samples.size());
    const qsizetype maxN = qsizetype(maxSeconds * sampleRate);
    if (maxN < 1 || n <= maxN)
        return {samples};
    const qsizetype search = std::min(qsizetype(searchSeconds * sampleRate), maxN);
    const qsizetype hop = sampleRate >= 50 ? sampleRate / 50 : 1; // 20 ms frames
    std::vector<std::vector<float>> windows;
    qsizetype start = 0;
    while (n - start > maxN) {
        const qsizetype limit = start + maxN;
        // The quietest frame of the window's last `search` samples; a later frame wins only when strictly quieter.
        float bestEnergy = std::numeric_limits<float>::max();
        qsizetype best = limit;
        for (qsizetype m = limit - search; m + hop <= limit; m += hop) {
            float energy = 0;
            for (qsizetype i = m; i < m + hop; ++i)
                energy += samples[size_t(i)] * samples[size_t(i)];
            if (energy < bestEnergy) {
                bestEnergy = energy;
                best = m;
            }
        }
        const qsizetype cut = best > start ? best : limit;
        windows.emplace_back(samples.begin() + start, samples.begin() + cut);
        start = cut;
    }
    windows.emplace_back(samples.begin() + start, samples.end());
    return windows;
}

std::shared_ptr<KlavonInProcessEngine> KlavonInProcessEngine::create(Options options)
{
    return std::shared_ptr<KlavonInProcessEngine>(new KlavonInProcessEngine(std::move(options)));
}

KlavonInProcessEngine::KlavonInProcessEngine(Options options)
    : m_options(std::move(options))
    , m_decodeQueue(std::make_shared<SerialQueue>(QString::fromLatin1(decodeQueueLabel)))
{
}

double KlavonInProcessEngine::defaultDeadline(int sampleCount)
{
    return 5.0 + (double(sampleCount) / 16000.0) * 0.05;
}

double KlavonInProcessEngine::defaultQueueBound(Caller caller)
{
    return caller == Caller::meeting ? 30.0 : 2.0;
}

QString KlavonInProcessEngine::toRaw(Caller caller)
{
    return caller == Caller::meeting ? QStringLiteral("meeting") : QStringLiteral("dictation");
}

std::optional<QString> KlavonInProcessEngine::transcribe(const std::vector<float>& samples, Caller caller)
{
    const auto outcome = attempt(samples, caller);
    if (const QString* text = std::get_if<QString>(&outcome))
        return *text;
    const QString line = TranscriptionEngineDecision::fallbackLogLine(std::get<Failure>(outcome), caller);
    if (m_options.log)
        m_options.log(line);
    else
        MarrowbeckLog::write(line);
    return std::nullopt;
}

void KlavonInProcessEngine::prewarm()
{
    (void)currentLoad();
}

void KlavonInProcessEngine::unload()
{
    std::lock_guard lock(m_mutex);
    m_loadTask.reset();
}

std::shared_future<KlavonInProcessEngine::LoadResult> KlavonInProcessEngine::currentLoad()
{
    std::lock_guard lock(m_mutex);
    if (!m_loadTask) {
        // A thread of its own rather than std::async, whose last future would block until the load ends.
        auto promise = std::make_shared<std::promise<LoadResult>>();
        m_loadTask = promise->get_future().share();
        ++m_loadID;
        std::thread([promise, loader = m_options.loader] {
            promise->set_value(loader ? loader() : LoadResult::failure(QStringLiteral("no loader")));
        }).detach();
    }
    return *m_loadTask;
}

std::variant<QString, KlavonInProcessEngine::Failure> KlavonInProcessEngine::attempt(
    const std::vector<float>& samples, Caller caller)
{
    if (!acquireModel(caller))
        return Failure::busy; // never held, so nothing to release
    const auto load = currentLoad();
    quint64 loadID;
    {
        std::lock_guard lock(m_mutex);
        loadID = m_loadID;
    }
    auto windows = KlavonAudioWindows::split(samples, 16000, 30, 5);
    const double seconds = m_options.deadline(int(samples.size()));

    struct Finished {
        std::optional<QString> text;
        bool loadFailed = false;
    };
    std::weak_ptr<KlavonInProcessEngine> weak = weak_from_this();
    auto queue = m_decodeQueue;
    const auto outcome
        = KlavonDeadline::run<Finished>(seconds, m_options.sleep, [load, windows = std::move(windows), weak, queue] {
              Finished finished;
              const LoadResult& loaded = load.get();
              if (!loaded) {
                  finished.loadFailed = true;
              } else {
                  // The model's transcribe blocks, so it runs on the serial decode queue, window by window.
                  queue->sync([&] {
                      QStringList texts;
                      try {
                          for (const auto& window : windows) {
                              const auto text = loaded.value()(window);
                              if (!text)
                                  return; // the first failing window ends the decode as an error
                              if (const QString t = text.value().trimmed(); !t.isEmpty())
                                  texts.append(t);
                          }
                      } catch (const std::exception&) {
                          return; // a fault of the model (memory running out) is an error, not an empty text
                      }
                      finished.text = texts.join(QLatin1Char(' '));
                  });
              }
              // Released when the decode really ends, also long after a deadline.
              if (auto self = weak.lock())
                  self->releaseModel();
              return finished;
          });

    if (std::holds_alternative<KlavonDeadline::TimedOut>(outcome))
        return Failure::timeout;
    const Finished& finished = std::get<Finished>(outcome);
    if (finished.loadFailed) {
        std::lock_guard lock(m_mutex);
        if (m_loadID == loadID)
            m_loadTask.reset(); // the next attempt loads again
        return Failure::loadFailed;
    }
    if (!finished.text)
        return Failure::error;
    const QString text = klavon::KlavonNumberRepair::apply(*finished.text).trimmed();
    if (text.isEmpty())
        return Failure::empty;
    return text;
}

bool KlavonInProcessEngine::acquireModel(Caller caller)
{
    std::unique_lock lock(m_mutex);
    if (!m_modelBusy) {
        m_modelBusy = true;
        return true;
    }
    const int id = m_nextWaiterID++;
    const double bound = m_options.queueBound(caller);
    auto resume = std::make_shared<std::promise<bool>>();
    auto handed = resume->get_future();
    m_waiting.push_back({id, caller, resume});
    std::thread([weak = weak_from_this(), sleep = m_options.sleep, bound, id] {
        sleep(bound);
        if (auto self = weak.lock())
            self->queueBoundRanOut(id);
    }).detach();
    lock.unlock();
    return handed.get();
}

void KlavonInProcessEngine::releaseModel()
{
    std::lock_guard lock(m_mutex);
    if (m_waiting.empty()) {
        m_modelBusy = false;
        return;
    }
    // Dictation overtakes waiting meeting decodes; within one kind, first come first served.
    auto next = std::find_if(
        m_waiting.begin(), m_waiting.end(), [](const Waiter& w) { return w.caller == Caller::dictation; });
    if (next == m_waiting.end())
        next = m_waiting.begin();
    const auto resume = next->resume;
    m_waiting.erase(next);
    resume->set_value(true); // ownership passes straight to the waiter; the model stays busy
}

void KlavonInProcessEngine::queueBoundRanOut(int id)
{
    std::lock_guard lock(m_mutex);
    const auto waiter = std::find_if(m_waiting.begin(), m_waiting.end(), [id](const Waiter& w) { return w.id == id; });
    if (waiter == m_waiting.end())
        return; // already handed the model
    const auto resume = waiter->resume;
    m_waiting.erase(waiter);
    resume->set_value(false);
}

QString TranscriptionEngineDecision::fallbackLogLine(
    KlavonInProcessEngine::Failure reason, KlavonInProcessEngine::Caller caller)
{
    using F = KlavonInProcessEngine::Failure;
    QString word;
    switch (reason) {
    case F::loadFailed:
        word = QStringLiteral("load failed");
        break;
    case F::error:
        word = QStringLiteral("error");
        break;
    case F::timeout:
        word = QStringLiteral("timeout");
        break;
    case F::empty:
        word = QStringLiteral("empty");
        break;
    case F::busy:
        word = QStringLiteral("busy");
        break;
    }
    return QStringLiteral("%1: klavon engine failed (%2), falling back to %3")
        .arg(KlavonInProcessEngine::toRaw(caller), word, QStringLiteral("Whisper"));
}

} // namespace tollvane
