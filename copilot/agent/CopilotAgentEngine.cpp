#include "copilot/agent/CopilotAgentEngine.h"
#include "copilot/agent/CopilotNoteNames.h"
#include "copilot/agent/CopilotReadTools.h"
#include "copilot/agent/CopilotWriteTools.h"
#include "copilot/chat/ChatPrompt.h"

#include "foundation/MainThread.h"
#include "vault/VaultContainment.h"

#include <QUuid>
#include <atomic>

namespace tollvane {

namespace {
std::atomic<CopilotAgentEngine*> sharedEngine {nullptr};
}

CopilotAgentEngine::CopilotAgentEngine(
    Snapshot snapshot, CopilotAgentDriver::Complete complete, std::shared_ptr<AgentWriteController> writes)
    : m_snapshot(std::move(snapshot))
    , m_complete(std::move(complete))
    , m_writes(std::move(writes))
{
}

CopilotAgentEngine::~CopilotAgentEngine()
{
    *m_alive = false;
    std::list<Running> running;
    {
        std::lock_guard guard(m_lock);
        running.swap(m_running);
    }
    for (Running& turn : running)
        turn.stop->cancel();
    for (Running& turn : running)
        if (turn.thread.joinable())
            turn.thread.join();
}

QString CopilotAgentEngine::makeNonce()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
}

std::optional<QString> CopilotAgentEngine::runTurn(const Request& request) const
{
    CopilotTurnContext context = CopilotTurnContext::current();
    if (request.partialAnswer && !context.relay)
        context.relay = std::make_shared<AgentStreamRelay>(CopilotAgentDriver::wallClock(),
            &CopilotAgentDriver::wallClock, [publish = request.partialAnswer, alive = m_alive](const QString& text) {
                MainThread::async([publish, alive, text] {
                    if (*alive)
                        publish(text);
                });
            });
    CopilotTurnScope scope(context);
    std::shared_ptr<const CopilotVaultSnapshot> snapshot;
    if (auto loaded = m_snapshot ? m_snapshot() : std::nullopt)
        snapshot = std::make_shared<const CopilotVaultSnapshot>(std::move(*loaded));
    CopilotAgentDriver::Turn turn;
    turn.prompt = request.prompt;
    // The open page goes along only when its file is the vault's own, not one behind a link to elsewhere.
    if (request.page && snapshot && VaultContainment::isInside(request.page->relativePath, snapshot->vaultRoot))
        turn.attachment = request.page;
    turn.history = request.history;
    if (snapshot) {
        QList<AgentTool> tools = CopilotReadTools::tools(snapshot);
        if (m_writes) {
            auto names = std::make_shared<CopilotNoteNames>(snapshot->vaultRoot, snapshot->docs);
            tools += CopilotWriteTools::tools({snapshot->vaultRoot, m_writes, {}, context.sessionID,
                [names](const QString& name) { return names->resolve(name); }});
        }
        turn.registry = ToolRegistry(tools);
        // A short follow-up ("and the budget?") finds its notes with the question before it, as the chat's do.
        std::optional<QString> previous;
        for (auto it = request.history.crbegin(); it != request.history.crend(); ++it)
            if (it->kind == CopilotSessionTurn::Kind::user && it->text != request.prompt) {
                previous = it->text;
                break;
            }
        turn.seedPack = RetrievalSeedPack::build(ChatRetrievalQuery::query(request.prompt, previous), snapshot->retrieval());
    }
    turn.limits = m_limits;
    turn.nonce = makeNonce();
    turn.progress = request.progress;
    turn.askUser = context.askUser;
    turn.approvePlan = context.approvePlan;
    turn.onStep = context.onStep;
    turn.complete = m_complete;
    turn.cancellation = context.cancellation;
    return CopilotAgentDriver::run(turn);
}

std::shared_ptr<CancelSource> CopilotAgentEngine::start(
    Request request, CopilotTurnContext context, std::function<void(std::optional<QString>)> done)
{
    if (!context.cancellation)
        context.cancellation = std::make_shared<CancelSource>();
    // One turn, one model: the binding of the moment the turn starts holds for all its steps.
    if (!context.pinnedBinding)
        context.pinnedBinding = AgentModelRouting::fromPreferences();
    std::shared_ptr<CancelSource> stop = context.cancellation;
    return spawn(stop, [this, request = std::move(request), context = std::move(context), done = std::move(done),
                           alive = m_alive]() mutable {
        std::optional<QString> answer;
        {
            CopilotTurnScope scope(std::move(context));
            answer = runTurn(request);
        }
        MainThread::async([alive, done = std::move(done), answer] {
            if (*alive && done)
                done(answer);
        });
    });
}

std::shared_ptr<CancelSource> CopilotAgentEngine::startWarm(std::optional<AgentModelRouting::Binding> pinned)
{
    auto stop = std::make_shared<CancelSource>();
    return spawn(stop, [pinned, stop] { performWarm(pinned, stop); });
}

// Runs `work` on a thread of the engine's, stopped by `stop` and joined when the engine goes.
std::shared_ptr<CancelSource> CopilotAgentEngine::spawn(std::shared_ptr<CancelSource> stop, std::function<void()> work)
{
    reap();
    std::lock_guard guard(m_lock);
    Running& slot = m_running.emplace_back();
    slot.stop = stop;
    slot.thread = std::thread([this, work = std::move(work)] {
        work();
        std::lock_guard finished(m_lock);
        m_finished.push_back(std::this_thread::get_id());
    });
    return stop;
}

// Joins the threads of turns that have ended.
void CopilotAgentEngine::reap()
{
    std::list<Running> ended;
    {
        std::lock_guard guard(m_lock);
        for (const std::thread::id id : m_finished)
            for (auto it = m_running.begin(); it != m_running.end(); ++it)
                if (it->thread.get_id() == id) {
                    ended.splice(ended.end(), m_running, it);
                    break;
                }
        m_finished.clear();
    }
    for (Running& turn : ended)
        turn.thread.join();
}

std::unique_ptr<CopilotAgentEngine> CopilotAgentEngine::makeLive()
{
    return std::make_unique<CopilotAgentEngine>([] { return CopilotVaultSnapshot::load(); }, liveComplete(),
        std::make_shared<AgentWriteController>());
}

CopilotAgentEngine* CopilotAgentEngine::shared()
{
    return sharedEngine.load();
}

void CopilotAgentEngine::setShared(CopilotAgentEngine* engine)
{
    sharedEngine.store(engine);
}

} // namespace tollvane
