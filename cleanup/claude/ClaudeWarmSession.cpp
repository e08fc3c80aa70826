#include "cleanup/claude/ClaudeWarmSession.h"
#include "cleanup/claude/ClaudeChildProcess.h"
#include "cleanup/claude/ClaudeWarmProtocol.h"
#include "diagnostics/MarrowbeckLog.h"

#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace tollvane {

using Outcome = ClaudeCLI::Outcome;
using Timings = ClaudeCLI::ClaudeCallTimings;

// Shared between a caller's cancellation and the session: ends the caller's wait and stops the child.
class ClaudeWarmSession::CancelHandle {
public:
    void cancel()
    {
        std::function<void()> stop;
        std::function<void()> unblock;
        {
            std::lock_guard lock(m_lock);
            m_cancelled = true;
            stop = std::exchange(m_stopProcess, {});
            unblock = std::exchange(m_unblock, {});
        }
        if (stop)
            stop();
        if (unblock)
            unblock();
    }
    bool isCancelled() const
    {
        std::lock_guard lock(m_lock);
        return m_cancelled;
    }
    bool arm(std::function<void()> unblock)
    {
        std::lock_guard lock(m_lock);
        if (m_cancelled)
            return false;
        m_unblock = std::move(unblock);
        return true;
    }
    void disarm()
    {
        std::lock_guard lock(m_lock);
        m_unblock = {};
    }
    bool adopt(std::function<void()> stopProcess)
    {
        std::lock_guard lock(m_lock);
        if (m_cancelled)
            return false;
        m_stopProcess = std::move(stopProcess);
        return true;
    }

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
    std::function<void()> m_stopProcess;
    std::function<void()> m_unblock;
};

// One caller waiting for the slot; resumed at most once.
class ClaudeWarmSession::SlotWaiter {
public:
    bool resume(bool granted)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_answer)
                return false;
            m_answer = granted;
        }
        m_wake.notify_all();
        return true;
    }
    bool wait()
    {
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return m_answer.has_value(); });
        return *m_answer;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<bool> m_answer;
};

namespace {

// The reply of one message: the first of terminal line, time-out, closed output and cancellation decides.
struct WarmReply {
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    Outcome outcome;
    Timings timings;
    ClaudeWarmLineBuffer buffer; // touched only on the session's thread

    bool complete(Outcome o, Timings t = {})
    {
        {
            std::lock_guard guard(lock);
            if (done)
                return false;
            done = true;
            outcome = std::move(o);
            timings = t;
        }
        wake.notify_all();
        return true;
    }
    void wait()
    {
        std::unique_lock guard(lock);
        wake.wait(guard, [this] { return done; });
    }
};

} // namespace

// The session's thread: owns the child and everything that touches it.
class ClaudeWarmSession::Host : public QObject {
public:
    Host(Policy policy, double idleLimitSeconds)
        : m_policy(policy)
        , m_idleLimitSeconds(idleLimitSeconds)
        , m_now([] { return QDateTime::currentDateTimeUtc(); })
        , m_lastActivity(m_now())
        , m_replyTimer(new QTimer(this))
    {
        m_replyTimer->setSingleShot(true);
        connect(m_replyTimer, &QTimer::timeout, this, [this] {
            if (m_reply)
                m_reply->complete(Outcome::timedOut());
        });
    }
    ~Host() override { kill(); }

    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    qint64 processId() const { return isRunning() ? m_process->processId() : 0; }
    int messageCount() const { return m_messageCount; }

    void ensureFreshProcess(const QString& binaryPath, const QString& model, const QString& systemPrompt,
        const std::shared_ptr<CancelHandle>& handle)
    {
        const bool fresh = isRunning() && m_launchedBinaryPath == binaryPath && m_launchedModel == model
            && m_launchedSystemPrompt == systemPrompt && m_messageCount < m_policy.maxMessagesPerProcess
            && idleSeconds() < m_idleLimitSeconds;
        if (fresh)
            return;
        kill();
        spawn(binaryPath, model, systemPrompt, handle);
    }

    void spawn(const QString& binaryPath, const QString& model, const QString& systemPrompt,
        const std::shared_ptr<CancelHandle>& handle)
    {
        auto* process = new QProcess(this);
        ClaudeChildProcess::configure(*process, binaryPath,
            ClaudeWarmProtocol::buildArguments(systemPrompt, model, m_policy.streamsPartialMessages),
            m_policy.disablesThinking, std::nullopt);
        // The error output is never read; the null device keeps it from filling a pipe.
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(QIODevice::ReadWrite);
        if (!process->waitForStarted(-1)) {
            MarrowbeckLog::write(QStringLiteral("claude warm session: spawn failed at ") + binaryPath
                + QStringLiteral(": ") + process->errorString());
            delete process;
            return;
        }
        // A cancellation reaches this thread to stop exactly this child, if it is still the current one.
        QPointer<QProcess> guarded(process);
        auto stopThisChild = [this, guarded] {
            QMetaObject::invokeMethod(this, [this, guarded] {
                if (guarded && guarded == m_process)
                    kill();
            });
        };
        if (handle && !handle->adopt(stopThisChild)) {
            ClaudeChildProcess::killGroup(process->processId());
            process->waitForFinished(2000);
            delete process;
            return;
        }
        connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { onOutput(process); });
        connect(process, &QProcess::finished, this, [this, process] { onFinished(process); });
        m_process = process;
        m_messageCount = 0;
        m_lastActivity = m_now();
        m_launchedBinaryPath = binaryPath;
        m_launchedModel = model;
        m_launchedSystemPrompt = systemPrompt;
        scheduleIdleWatchdog();
    }

    void kill()
    {
        stopReading();
        if (m_process) {
            QProcess* process = std::exchange(m_process, nullptr);
            process->disconnect(this);
            if (process->state() != QProcess::NotRunning) {
                ClaudeChildProcess::killGroup(process->processId());
                process->waitForFinished(2000);
            }
            delete process;
        }
        m_launchedBinaryPath.reset();
        m_launchedModel.reset();
        m_launchedSystemPrompt.reset();
    }

    // Writes the line; false with the reason when the process cannot take it.
    bool write(const QByteArray& line, QString* error)
    {
        if (!isRunning()) {
            *error = QStringLiteral("process not running");
            return false;
        }
        if (m_process->write(line) != line.size()) {
            *error = m_process->errorString();
            return false;
        }
        return true;
    }

    void startReading(
        const std::shared_ptr<WarmReply>& reply, double timeoutSeconds, const std::shared_ptr<ClaudeStreamRelay>& relay)
    {
        m_reply = reply;
        m_relay = relay;
        m_replyTimer->start(static_cast<int>(std::clamp(timeoutSeconds * 1000.0, 0.0, 2147483647.0)));
        if (m_process && m_process->bytesAvailable() > 0)
            onOutput(m_process);
    }

    void stopReading()
    {
        m_reply.reset();
        m_relay.reset();
        m_replyTimer->stop();
    }

    void countMessage()
    {
        ++m_messageCount;
        m_lastActivity = m_now();
        scheduleIdleWatchdog();
    }

    // Retires a process that has served its share and starts its successor with the same key.
    void startNextProcessIfDue()
    {
        if (!m_policy.startsNextProcessAhead || !m_process || m_messageCount < m_policy.maxMessagesPerProcess)
            return;
        const QString binaryPath = *m_launchedBinaryPath;
        const QString model = *m_launchedModel;
        const QString systemPrompt = *m_launchedSystemPrompt;
        kill();
        spawn(binaryPath, model, systemPrompt, nullptr);
    }

private:
    double idleSeconds() const { return m_lastActivity.msecsTo(m_now()) / 1000.0; }

    void scheduleIdleWatchdog()
    {
        // One check per spawn and per served message; only one that finds the full idle time acts.
        QTimer::singleShot(static_cast<int>(m_idleLimitSeconds * 1000.0), this, [this] {
            if (m_process && !m_reply && idleSeconds() >= m_idleLimitSeconds)
                kill();
        });
    }

    void onOutput(QProcess* process)
    {
        const QByteArray chunk = process->readAllStandardOutput();
        const std::shared_ptr<WarmReply> reply = m_reply;
        if (!reply || chunk.isEmpty())
            return; // between messages nothing is waiting: stray output is dropped
        for (const QByteArray& line : reply->buffer.append(chunk)) {
            if (const auto terminal = ClaudeWarmDecoder::terminalResult(line)) {
                reply->complete(ClaudeWarmDecoder::outcome(*terminal), terminal->timings);
                stopReading(); // the rest of the chunk belongs to no message
                return;
            }
            if (m_relay && m_relay->publish)
                if (const auto delta = ClaudeWarmStreamDecoder::textDelta(line))
                    m_relay->publish(*delta);
        }
    }

    void onFinished(QProcess* process)
    {
        onOutput(process);
        if (const std::shared_ptr<WarmReply> reply = m_reply) {
            reply->complete(Outcome::failed(QStringLiteral("claude warm session closed its output")));
            stopReading();
        }
        // The record stays until the next message finds it not running.
    }

    const Policy m_policy;
    const double m_idleLimitSeconds;
    std::function<QDateTime()> m_now;
    QProcess* m_process = nullptr;
    int m_messageCount = 0;
    QDateTime m_lastActivity;
    std::optional<QString> m_launchedBinaryPath;
    std::optional<QString> m_launchedModel;
    std::optional<QString> m_launchedSystemPrompt;
    std::shared_ptr<WarmReply> m_reply;
    std::shared_ptr<ClaudeStreamRelay> m_relay;
    QTimer* m_replyTimer; // the time-out of the message being read
};

ClaudeWarmSession::Policy ClaudeWarmSession::dictationPolicy()
{
    return {.framesEachMessage = true,
        .maxMessagesPerProcess = 1,
        .disablesThinking = true,
        .streamsPartialMessages = false,
        .startsNextProcessAhead = true};
}

ClaudeWarmSession::Policy ClaudeWarmSession::agentPolicy()
{
    return {.framesEachMessage = false,
        .maxMessagesPerProcess = 1,
        .disablesThinking = false,
        .streamsPartialMessages = true,
        .startsNextProcessAhead = false};
}

ClaudeWarmSession& ClaudeWarmSession::shared()
{
    static auto* session = new ClaudeWarmSession(dictationPolicy()); // lives for the process
    return *session;
}

ClaudeWarmSession& ClaudeWarmSession::agentShared()
{
    static auto* session = new ClaudeWarmSession(agentPolicy());
    return *session;
}

ClaudeWarmSession::ClaudeWarmSession(Policy policy, double idleLimitSeconds)
    : m_policy(policy)
    , m_thread(new QThread)
    , m_host(new Host(policy, idleLimitSeconds))
{
    m_thread->setObjectName(QStringLiteral("claude-warm-session"));
    m_host->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_host, &QObject::deleteLater);
    m_thread->start();
}

ClaudeWarmSession::~ClaudeWarmSession()
{
    onActor([this] { m_host->kill(); });
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void ClaudeWarmSession::onActor(const std::function<void()>& work) const
{
    QMetaObject::invokeMethod(m_host, work, Qt::BlockingQueuedConnection);
}

qint64 ClaudeWarmSession::processId() const
{
    qint64 pid = 0;
    onActor([&] { pid = m_host->processId(); });
    return pid;
}

void ClaudeWarmSession::setClock(std::function<QDateTime()> now)
{
    onActor([&] { m_host->setClock(std::move(now)); });
}

ClaudeWarmSession::WarmCleanResult ClaudeWarmSession::clean(const QString& binaryPath, const QString& model,
    const QString& systemPrompt, const QString& user, double timeoutSeconds)
{
    const ClaudeTaskContext& context = ClaudeTaskContext::current();
    std::shared_ptr<CancelHandle> handle;
    if (context.terminateOnCancel)
        handle = std::make_shared<CancelHandle>();
    CancelSubscription subscription(handle ? context.cancellation : nullptr, [handle] { handle->cancel(); });

    if (!acquireSlot(handle))
        return {WarmCleanResult::Kind::cancelled, {}, {}};
    const WarmCleanResult result
        = performClean(binaryPath, model, systemPrompt, user, timeoutSeconds, handle, context.streamRelay);
    releaseSlot();
    return result;
}

void ClaudeWarmSession::preWarm(const QString& binaryPath, const QString& model, const QString& systemPrompt)
{
    acquireSlot(nullptr);
    onActor([&] { m_host->ensureFreshProcess(binaryPath, model, systemPrompt, nullptr); });
    releaseSlot();
}

bool ClaudeWarmSession::acquireSlot(const std::shared_ptr<CancelHandle>& handle)
{
    if (handle && handle->isCancelled())
        return false;
    std::shared_ptr<SlotWaiter> waiter;
    {
        std::lock_guard lock(m_slotLock);
        if (!m_busy) {
            m_busy = true;
            return true;
        }
        waiter = std::make_shared<SlotWaiter>();
        m_waiters.push_back(waiter);
    }
    if (handle && !handle->arm([waiter] { waiter->resume(false); }))
        waiter->resume(false);
    const bool granted = waiter->wait();
    if (handle)
        handle->disarm();
    return granted;
}

void ClaudeWarmSession::releaseSlot()
{
    std::lock_guard lock(m_slotLock);
    while (!m_waiters.empty()) {
        const std::shared_ptr<SlotWaiter> next = m_waiters.front();
        m_waiters.pop_front();
        if (next->resume(true))
            return; // the slot passes on; busy stays set
    }
    m_busy = false;
}

ClaudeWarmSession::WarmCleanResult ClaudeWarmSession::performClean(const QString& binaryPath, const QString& model,
    const QString& systemPrompt, const QString& user, double timeoutSeconds,
    const std::shared_ptr<CancelHandle>& handle, const std::shared_ptr<ClaudeStreamRelay>& relay)
{
    using Kind = WarmCleanResult::Kind;
    auto cancelledOr = [&handle](Kind otherwise) {
        return WarmCleanResult {handle && handle->isCancelled() ? Kind::cancelled : otherwise, {}, {}};
    };
    if (handle && handle->isCancelled())
        return {Kind::cancelled, {}, {}};

    bool running = false;
    onActor([&] {
        m_host->ensureFreshProcess(binaryPath, model, systemPrompt, handle);
        running = m_host->isRunning();
    });
    if (!running)
        return cancelledOr(Kind::unavailable);

    const QString message
        = m_policy.framesEachMessage ? QLatin1String(framingSentence) + QStringLiteral("\n\n") + user : user;
    const QByteArray line = ClaudeWarmProtocol::encodeUserMessage(message) + '\n';

    auto reply = std::make_shared<WarmReply>();
    bool written = false;
    QString writeError;
    int servedBefore = 0;
    onActor([&] {
        servedBefore = m_host->messageCount();
        written = m_host->write(line, &writeError);
        if (written)
            m_host->startReading(reply, timeoutSeconds, relay);
        else
            m_host->kill();
    });
    if (!written) {
        MarrowbeckLog::write(QStringLiteral("claude warm session: stdin write failed: ") + writeError);
        return cancelledOr(Kind::unavailable);
    }

    if (handle
        && !handle->arm([reply] { reply->complete(Outcome::failed(QStringLiteral("claude warm session cancelled"))); }))
        reply->complete(Outcome::failed(QStringLiteral("claude warm session cancelled")));
    reply->wait();
    if (handle)
        handle->disarm();

    const Outcome outcome = reply->outcome;
    if (handle && handle->isCancelled()) {
        MarrowbeckLog::write(QStringLiteral("claude warm session: cancelled, child terminated"));
        onActor([&] { m_host->kill(); });
        return {Kind::cancelled, {}, {}};
    }

    onActor([&] {
        m_host->stopReading();
        m_host->countMessage();
    });

    WarmCleanResult result;
    if (outcome.kind == Outcome::Kind::text) {
        MarrowbeckLog::write(servedBefore == 0
                ? QStringLiteral("claude warm session: served message 1 on this process "
                                 "(session=warm, spawned or pre-warmed)")
                : QStringLiteral("claude warm session: reused warm process for this message "
                                 "(session=warm)"));
        result = {Kind::text, outcome.message, reply->timings};
    } else {
        if (relay && relay->clear)
            onActor([&] { relay->clear(); });
        if (outcome.kind == Outcome::Kind::timedOut) {
            MarrowbeckLog::write(QStringLiteral("claude warm session: message timed out after %1s, killing for respawn")
                                     .arg(static_cast<qint64>(std::trunc(timeoutSeconds))));
            onActor([&] { m_host->kill(); });
            return {Kind::timedOut, {}, {}};
        }
        result = {Kind::unavailable, {}, {}};
    }
    // Queued, not awaited: the caller has its answer; the next message finds the new process waiting.
    QMetaObject::invokeMethod(
        m_host, [host = m_host] { host->startNextProcessIfDue(); }, Qt::QueuedConnection);
    return result;
}

} // namespace tollvane
