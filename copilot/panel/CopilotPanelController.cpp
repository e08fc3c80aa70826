#include "copilot/panel/CopilotPanelController.h"

#include "copilot/agent/AgentWritePolicy.h"
#include "copilot/panel/CopilotCopy.h"
#include "foundation/MainThread.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "services/Prefs.h"
#include "vault/VaultContainment.h"
#include "vault/VaultLocation.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>

namespace tollvane {

namespace {

// The words of a reply once a later model call of it streams `next` after `shown` had been shown: never fewer than
// were shown. The longer one alone where one runs on from the other (the model began its answer again), else both,
// the earlier first.
QString keepingShownWords(const QString& shown, const QString& next)
{
    const QString before = shown.trimmed();
    const QString after = next.trimmed();
    if (before.isEmpty() || after.startsWith(before))
        return next;
    if (after.isEmpty() || before.startsWith(after))
        return shown;
    return before + QStringLiteral("\n\n") + after;
}

} // namespace

CopilotPanelController::CopilotPanelController(Agent agent, std::function<double()> now, QObject* parent)
    : QObject(parent)
    , m_agent(std::move(agent))
    , m_now(now ? std::move(now) : std::function<double()>(&CopilotAgentDriver::wallClock))
    , m_session(CopilotSession::fresh(CopilotAgentDriver::wallClock()))
{
    isVaultEncrypted = [] { return vaultcrypto::VaultCryptoSession::current().isEncryptedVault(); };
    isPageInVault = [](const CopilotPageContext& page) {
        const std::optional<QString> root = VaultLocation::root();
        return root && VaultContainment::isInside(page.relativePath, *root);
    };
}

CopilotPanelController::~CopilotPanelController()
{
    // A turn that outlives the controller finds its QPointer empty; the question it waits on is answered with none
    // and the turn is told to stop, so its thread ends instead of waiting for a user who is gone.
    const bool running = m_session.currentTurnID && m_session.hasPendingRow();
    settleRunningReply();
    if (m_warm)
        m_warm->cancel();
    // Quitting mid-reply: the chat goes on the shelf, which writes it before it goes, with what streamed so far.
    if (running)
        m_shelf.park(m_session);
}

void CopilotPanelController::settleRunningReply()
{
    m_acceptingActivitiesFor.reset();
    if (CopilotTurnContext::Reply waiting = std::exchange(m_pendingQuestion, nullptr))
        waiting(std::nullopt);
    if (m_inFlight)
        m_inFlight->cancel();
    if (m_session.currentTurnID && m_session.hasPendingRow()) {
        const QString replyID = *m_session.currentTurnID;
        m_session.finishStoppedTurn(replyID, stoppedAnswer(replyID, std::nullopt), false, m_now());
    }
    m_inFlight.reset();
    m_runningReply.reset();
    m_runningRouting.reset();
    m_unreadableReply.reset();
    m_turnTiming.reset();
    m_traceBox.reset();
    m_outOfTime = m_toolAfterLimit = m_plansWithoutWrites = m_newChatAfterStop = false;
    m_clearedWords.clear();
}

void CopilotPanelController::attachChats(CopilotSessionStore store)
{
    settleRunningReply();
    m_shelf.park(m_session);
    m_shelf.attach(std::move(store));
    m_capturedContext.reset();
    startFreshSession();
}

// A stopped reply keeps the words it streamed, marked as stopped, when the engine gave no answer of its own.
std::optional<QString> CopilotPanelController::stoppedAnswer(const QString& replyID, const std::optional<QString>& answer) const
{
    if (answer)
        return answer;
    const CopilotSession::Turn* pending = m_session.row(replyID);
    if (!pending || !pending->isPending || pending->text.trimmed().isEmpty())
        return std::nullopt;
    return pending->text.trimmed() + QStringLiteral("\n\n*") + CopilotCopy::stoppedLine() + QLatin1Char('*');
}

CopilotPanelController::Agent CopilotPanelController::liveAgent()
{
    return [](CopilotAgentEngine::Request request, CopilotTurnContext context, Done done) {
        if (CopilotAgentEngine* engine = CopilotAgentEngine::shared())
            return engine->start(std::move(request), std::move(context), std::move(done));
        MainThread::async([done] { done(std::nullopt); });
        return std::make_shared<CancelSource>();
    };
}

bool CopilotPanelController::isAwaitingInput() const
{
    return AgentSessionStates::derive(m_session.activities.activities, m_session.hasPendingRow(), m_session.isStopping)
        == AgentSessionState::awaitingInput;
}

void CopilotPanelController::setPanel(const CopilotPanelState& panel)
{
    if (panel == m_panel)
        return;
    m_panel = panel;
    emit panelChanged();
}

void CopilotPanelController::openPanel(const std::optional<CopilotPageContext>& page)
{
    if (page)
        m_capturedContext = page;
    CopilotPanelState next = m_panel;
    next.open();
    setPanel(next);
    sessionDidComeToFront();
    updateWarm(false);
    emit sessionChanged(); // the attached page shows in the composer
}

void CopilotPanelController::sessionDidComeToFront()
{
    if (m_session.isUnread && m_panel.isVisible() && isAppFrontmost()) {
        m_session.isUnread = false;
        emit sessionChanged();
    }
}

void CopilotPanelController::close()
{
    setPanel(CopilotPanelState::closed());
    updateWarm(true);
}

void CopilotPanelController::newChat()
{
    if (m_session.hasPendingRow()) {
        if (isAwaitingInput() && canStop()) {
            m_newChatAfterStop = true;
            stop();
        }
        return;
    }
    m_shelf.park(m_session);
    startFreshSession();
}

void CopilotPanelController::startFreshSession()
{
    m_session = CopilotSession::fresh(m_now());
    m_announcedContextPaths.clear();
    emit sessionChanged();
}

void CopilotPanelController::restoreSession(const QString& id)
{
    if (id == m_session.id) {
        const bool wasUnread = m_session.isUnread;
        if (m_panel.isVisible()) {
            sessionDidComeToFront();
        } else {
            CopilotPanelState next = m_panel;
            next.open();
            setPanel(next);
            sessionDidComeToFront();
            updateWarm(false);
        }
        if (wasUnread && !m_session.isUnread)
            m_shelf.park(m_session);
        return;
    }
    if (m_session.hasPendingRow())
        return;
    std::optional<CopilotSession> stored = m_shelf.session(id);
    if (!stored)
        return;
    m_shelf.park(m_session);
    m_session = std::move(*stored);
    QList<std::optional<QString>> paths;
    for (const CopilotSession::Turn& t : m_session.turns)
        if (t.kind == CopilotSession::TurnKind::contextEvent)
            paths.append(t.contextPath);
    m_announcedContextPaths = CopilotAttachment::announcedPaths(paths);
    CopilotPanelState next = m_panel;
    next.open();
    setPanel(next);
    sessionDidComeToFront();
    m_shelf.park(m_session);
    emit sessionChanged();
}

void CopilotPanelController::renameSession(const QString& id, const QString& name)
{
    if (id == m_session.id) {
        m_session.rename(name);
        emit sessionChanged();
    }
    m_shelf.rename(id, name);
}

void CopilotPanelController::setArchived(bool archived, const QString& id)
{
    if (id == m_session.id) {
        m_session.isArchived = archived;
        emit sessionChanged();
    }
    m_shelf.setArchived(archived, id);
}

void CopilotPanelController::confirmDelete()
{
    if (!m_shelf.pendingDeletionID)
        return;
    if (*m_shelf.pendingDeletionID == m_session.id && m_session.hasPendingRow()) {
        m_shelf.setPendingDeletion(std::nullopt);
        return;
    }
    const std::optional<QString> deleted = m_shelf.confirmDelete();
    if (deleted && *deleted == m_session.id)
        startFreshSession();
}

void CopilotPanelController::stop()
{
    if (!canStop())
        return;
    m_acceptingActivitiesFor.reset();
    CopilotTurnContext::Reply waiting = std::exchange(m_pendingQuestion, nullptr);
    m_session.isStopping = true;
    emit sessionChanged();
    if (waiting)
        waiting(std::nullopt);
    // The switch reaches the provider: the model's HTTP reply is aborted, a local generation told to stop. The
    // reply ends when the engine lets the turn go, so the next one never overlaps it.
    if (m_inFlight)
        m_inFlight->cancel();
}

void CopilotPanelController::updateWarm(bool leaving)
{
    if (!m_warm) {
        if (!leaving && warmOnOpen)
            m_warm = warmOnOpen();
        if (!m_warm && !leaving)
            m_warm = std::make_shared<CancelSource>(); // nothing to prepare: still counts as warmed until leaving
        return;
    }
    if (leaving) {
        m_warm->cancel();
        m_warm.reset();
    }
}

bool CopilotPanelController::send(const QString& text)
{
    if (m_pendingQuestion)
        return answerQuestion(text);
    const QString trimmed = text.trimmed();
    if (!CopilotComposerGate::canSend(trimmed, m_session.hasPendingRow()))
        return false;
    if (sendGate() != CopilotSendGate::Verdict::send)
        return false;
    if (refusedAsUnkept())
        return false;
    m_session.appendUser(trimmed, copilotMakeID());
    deliver(trimmed);
    return true;
}

// A chat its store cannot keep is not asked: answered, it would be gone at the next launch with nothing said.
bool CopilotPanelController::refusedAsUnkept()
{
    if (m_shelf.keepsChats())
        return false;
    if (m_session.turns.isEmpty() || m_session.turns.last().text != CopilotCopy::chatNotKept()) {
        CopilotSession::Turn row;
        row.id = copilotMakeID();
        row.kind = CopilotSession::TurnKind::failure;
        row.text = CopilotCopy::chatNotKept();
        m_session.turns.append(row);
        emit sessionChanged();
    }
    return true;
}

bool CopilotPanelController::answerQuestion(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    CopilotTurnContext::Reply waiting = std::exchange(m_pendingQuestion, nullptr);
    if (!waiting)
        return false;
    const double t = m_now();
    if (m_session.currentTurnID) {
        CopilotSession::Turn row;
        row.id = copilotMakeID();
        row.kind = CopilotSession::TurnKind::user;
        row.text = trimmed;
        row.turnID = m_session.currentTurnID;
        m_session.insert(row, *m_session.currentTurnID);
        m_session.appendActivity(AgentActivityKind::thought(CopilotCopy::thinking()), t);
        m_session.updatedAt = t;
    }
    emit sessionChanged();
    waiting(trimmed);
    return true;
}

void CopilotPanelController::deliver(const QString& prompt)
{
    const QString replyID = copilotMakeID();
    std::optional<CopilotPageContext> page = pageForSend();
    updateWarm(true);
    const double startedAt = m_now();
    m_turnTiming = AgentTurnTiming{startedAt, std::nullopt, std::nullopt};
    QList<CopilotSessionTurn> history = m_session.engineHistory();

    if (page && !m_announcedContextPaths.contains(page->relativePath)) {
        m_announcedContextPaths.insert(page->relativePath);
        CopilotSession::Turn event;
        event.id = copilotMakeID();
        event.kind = CopilotSession::TurnKind::contextEvent;
        // The engine sends only a page whose file is the vault's own; one behind a link out is said to be left out.
        if (!isPageInVault || isPageInVault(*page)) {
            event.text = CopilotCopy::eventRow({CopilotAgentEvent::Kind::attachedPage, page->displayName});
            event.contextPath = page->relativePath;
        } else {
            event.text = CopilotCopy::pageLeftOut(page->displayName);
        }
        m_session.turns.append(event);
    }
    CopilotSession::Turn pending;
    pending.id = replyID;
    pending.kind = CopilotSession::TurnKind::assistant;
    pending.isPending = true;
    m_session.turns.append(pending);
    m_session.currentTurnID = replyID;
    m_session.appendActivity(AgentActivityKind::thought(CopilotCopy::thinking()), startedAt);
    m_session.updatedAt = startedAt;

    m_runningRouting = Prefs::localOnlyAI()
        ? AgentModelRouting::decide(Prefs::cleanupProvider(), Prefs::ollamaModel(), true)
        : AgentModelRouting::fromPreferences();
    m_runningReply = replyID;
    m_runningPrompt = prompt;
    m_acceptingActivitiesFor = replyID;
    emit sessionChanged();

    const QPointer<CopilotPanelController> self(this);
    CopilotAgentEngine::Request request;
    request.prompt = prompt;
    request.page = page;
    request.history = std::move(history);
    request.progress = [self, replyID](const CopilotAgentProgressEvent& event) {
        if (self)
            self->applyProgress(replyID, event);
    };
    request.partialAnswer = [self, replyID](const QString& text) {
        if (self)
            self->applyStreamPreview(replyID, text);
    };
    CopilotTurnContext context;
    context.askUser = [self, replyID](const AgentUserQuestion& question, CopilotTurnContext::Reply reply) {
        if (self)
            self->askUser(replyID, question, std::move(reply));
        else
            reply(std::nullopt);
    };
    context.approvePlan = [self, replyID](const AgentWritePlan& plan, CopilotTurnContext::Reply reply) {
        if (self)
            self->approvePlan(replyID, plan, std::move(reply));
        else
            reply(std::nullopt);
    };
    m_traceBox = std::make_shared<AgentTraceStepBox>();
    context.onStep = [box = m_traceBox](const AgentTraceStepInput& step) { box->append(step); };
    context.onUnreadableReply = [self, replyID] {
        MainThread::async([self, replyID] {
            if (self)
                self->m_unreadableReply = replyID;
        });
    };
    context.onCutShort = [self, replyID](CopilotTurnContext::CutShort why) {
        MainThread::async([self, replyID, why] {
            if (!self || self->m_runningReply != replyID)
                return;
            switch (why) {
            case CopilotTurnContext::CutShort::outOfTime: self->m_outOfTime = true; break;
            case CopilotTurnContext::CutShort::toolAfterLimit: self->m_toolAfterLimit = true; break;
            case CopilotTurnContext::CutShort::plansWithoutWrites: self->m_plansWithoutWrites = true; break;
            }
        });
    };
    context.cancellation = std::make_shared<CancelSource>();
    context.pinnedBinding = m_runningRouting;
    context.sessionID = m_session.id;
    m_inFlight = context.cancellation;
    std::shared_ptr<CancelSource> stopSwitch
        = m_agent(std::move(request), std::move(context), [self, replyID](std::optional<QString> answer) {
              if (self)
                  self->finishReply(replyID, answer);
          });
    if (stopSwitch && m_runningReply == replyID) // an agent may end the turn before it returns
        m_inFlight = std::move(stopSwitch);
}

std::optional<CopilotPageContext> CopilotPanelController::pageForSend() const
{
    std::optional<CopilotPageContext> page = livePage ? livePage() : std::nullopt;
    return page ? page : m_capturedContext;
}

void CopilotPanelController::markFirstContent(double at)
{
    if (m_turnTiming && !m_turnTiming->firstContentAt)
        m_turnTiming->firstContentAt = at;
}

void CopilotPanelController::applyProgress(const QString& replyID, const CopilotAgentProgressEvent& event)
{
    if (m_acceptingActivitiesFor != replyID)
        return;
    const double t = m_now();
    markFirstContent(t);
    using K = CopilotAgentProgressEvent::Kind;
    switch (event.kind) {
    case K::actionStarted:
        m_session.appendActivity(AgentActivityKind::actionStarted(CopilotCopy::eventRow(event.event)), t);
        break;
    case K::actionCompleted: {
        std::optional<QString> cited;
        // Only a note the agent did read is a source: a refused or failed read cites nothing.
        if (event.event.kind == CopilotAgentEvent::Kind::readingNote
            && event.outcome.kind != CopilotAgentActionOutcome::Kind::noResult)
            cited = event.event.label;
        m_session.appendActivity(AgentActivityKind::actionCompleted(CopilotCopy::eventRow(event.event),
                                     CopilotCopy::actionResult(event.outcome)),
            t, cited);
        break;
    }
    case K::wrote: {
        if (!m_session.currentTurnID)
            return;
        const QString current = *m_session.currentTurnID;
        m_session.appendActivity(AgentActivityKind::write(event.receipt, event.undoID, event.preview), t);
        CopilotSession::Turn receipt;
        receipt.id = current + QStringLiteral(".write.") + event.undoID;
        receipt.kind = CopilotSession::TurnKind::writeReceipt;
        receipt.text = event.receipt;
        receipt.turnID = current;
        receipt.undoID = event.undoID;
        receipt.editPreview = event.preview;
        m_session.insert(receipt, current);
        m_session.updatedAt = t;
        break;
    }
    }
    emit sessionChanged();
}

void CopilotPanelController::applyStreamPreview(const QString& replyID, const QString& text)
{
    if (m_acceptingActivitiesFor != replyID)
        return;
    markFirstContent(m_now());
    const CopilotSession::Turn* pending = m_session.row(replyID);
    if (!pending || !pending->isPending)
        return;
    // A model call after a streamed answer starts the visible answer afresh (the "answer now" at the deadline, a
    // repair): the words shown stay on screen, and what the new call streams joins them.
    if (text.isEmpty()) {
        if (!pending->text.trimmed().isEmpty())
            m_clearedWords = pending->text;
        return;
    }
    m_session.streamPreview(replyID, keepingShownWords(m_clearedWords, text));
    emit sessionChanged();
}

void CopilotPanelController::askUser(
    const QString& replyID, const AgentUserQuestion& question, CopilotTurnContext::Reply reply)
{
    CopilotSession::Turn row;
    row.kind = CopilotSession::TurnKind::question;
    row.text = question.question;
    if (!question.options.isEmpty())
        row.questionOptions = question.options;
    waitForUser(replyID, AgentActivityKind::elicitation(question.question), std::move(row), QStringLiteral(".question"),
        std::move(reply), std::nullopt);
}

void CopilotPanelController::approvePlan(
    const QString& replyID, const AgentWritePlan& plan, CopilotTurnContext::Reply reply)
{
    const QString approve = CopilotCopy::text("copilot.plan.approve", QStringLiteral("Approve"));
    CopilotSession::Turn row;
    row.kind = CopilotSession::TurnKind::plan;
    row.questionOptions = QStringList{approve, CopilotCopy::text("copilot.plan.cancel", QStringLiteral("Cancel"))};
    row.planSteps = plan.steps;
    // The user answers a plan as a question, by sending text; the agent hears whether it was the approve label.
    CopilotTurnContext::Reply classified = [reply = std::move(reply), approve](std::optional<QString> answer) {
        reply(answer ? std::optional(AgentWritePlanApproval::classify(*answer, approve)) : std::nullopt);
    };
    waitForUser(replyID, AgentActivityKind::plan(plan.steps), std::move(row), QStringLiteral(".plan"),
        std::move(classified),
        CopilotCopy::text("copilot.notification.plan", QStringLiteral("The agent needs you to approve a plan.")));
}

void CopilotPanelController::waitForUser(const QString& replyID, AgentActivityKind activity, CopilotSession::Turn row,
    const QString& idSuffix, CopilotTurnContext::Reply reply, const std::optional<QString>& notificationBody)
{
    // A late call of a stopped or ended reply, or a second wait, gets no answer at once.
    if (m_acceptingActivitiesFor != replyID || m_pendingQuestion) {
        reply(std::nullopt);
        return;
    }
    const NotificationDecision decision = notificationDecision(Outcome::question);
    const double t = m_now();
    if (m_session.currentTurnID) {
        const QString current = *m_session.currentTurnID;
        m_session.appendActivity(std::move(activity), t);
        row.id = current + idSuffix;
        row.turnID = current;
        m_session.insert(std::move(row), current);
        if (decision.kind != NotificationDecision::Kind::none)
            m_session.isUnread = true;
        m_session.updatedAt = t;
    }
    m_pendingQuestion = std::move(reply);
    emit sessionChanged();
    if (decision.kind == NotificationDecision::Kind::post)
        postNotification(decision.title, notificationBody.value_or(decision.body));
}

void CopilotPanelController::finishReply(const QString& replyID, const std::optional<QString>& answer)
{
    if (m_runningReply != replyID)
        return;
    m_inFlight.reset();
    m_runningReply.reset();
    m_acceptingActivitiesFor.reset();
    const double end = m_now();
    const AgentModelRouting::Binding routing = m_runningRouting.value_or(AgentModelRouting::Binding{});
    if (m_turnTiming) {
        if (answer && !m_turnTiming->firstContentAt)
            m_turnTiming->firstContentAt = end;
        if (!m_turnTiming->endedAt)
            m_turnTiming->endedAt = end;
        logTurnLatency(AgentTurnTiming::logLine(routing.provider, *m_turnTiming));
        if (Prefs::tracingEnabled())
            writeTrace(replyID, answer, end);
    }
    m_traceBox.reset();
    m_turnTiming.reset();
    // A question still waiting when the turn ends has nobody to answer it.
    if (CopilotTurnContext::Reply waiting = std::exchange(m_pendingQuestion, nullptr))
        waiting(std::nullopt);
    // A turn cut short keeps the words it streamed, with a line that says why it ended; an answer asked for once
    // its time ran out says so under it.
    std::optional<QString> shown = answer;
    std::optional<CopilotCopy::CutShort> cut;
    if (m_plansWithoutWrites)
        cut = CopilotCopy::CutShort::plansWithoutWrites;
    else if (m_toolAfterLimit)
        cut = CopilotCopy::CutShort::toolAfterLimit;
    else if (m_outOfTime)
        cut = CopilotCopy::CutShort::outOfTime;
    if (answer)
        shown = keepingShownWords(m_clearedWords, *answer);
    if (!m_session.isStopping) {
        const CopilotSession::Turn* pending = m_session.row(replyID);
        const QString words = pending && pending->isPending ? pending->text.trimmed() : QString();
        if (!answer && !cut && !words.isEmpty() && m_unreadableReply != replyID)
            cut = CopilotCopy::CutShort::brokenOff;
        if (answer && m_plansWithoutWrites)
            shown = *shown + QStringLiteral("\n\n*") + CopilotCopy::cutShortLine(*cut) + QLatin1Char('*');
        else if (answer && m_outOfTime)
            shown = *shown + QStringLiteral("\n\n*") + CopilotCopy::answeredAtDeadlineLine() + QLatin1Char('*');
        else if (!answer && cut && !words.isEmpty())
            shown = words + QStringLiteral("\n\n*") + CopilotCopy::cutShortLine(*cut) + QLatin1Char('*');
    }
    const Outcome outcome
        = m_session.isStopping ? Outcome::stopped : (shown ? Outcome::answered : Outcome::failed);
    const NotificationDecision decision = notificationDecision(outcome);
    const bool mark = decision.kind != NotificationDecision::Kind::none;
    if (m_session.isStopping) {
        m_session.finishStoppedTurn(replyID, stoppedAnswer(replyID, shown), mark, end);
    } else {
        m_session.activities.append(replyID,
            shown ? AgentActivityKind::response(*shown) : AgentActivityKind::error(QStringLiteral("provider_failed")),
            end);
        if (AgentTurnTrace::hasAction(replyID, m_session.activities) && m_session.row(replyID)) {
            CopilotSession::Turn trace;
            trace.id = replyID + QStringLiteral(".trace");
            trace.kind = CopilotSession::TurnKind::trace;
            trace.turnID = replyID;
            m_session.insert(trace, replyID);
        }
        m_session.resolveAssistant(replyID, shown, m_runningPrompt, routing.model);
        // An answer that kept only the words of a reply cut short can be asked again.
        if (!answer && shown)
            for (CopilotSession::Turn& row : m_session.turns)
                if (row.id == replyID)
                    row.retryPrompt = m_runningPrompt;
        // A running server whose reply could not be read, or that ran out of time, is told apart from one that
        // could not be reached.
        if (!shown && (m_unreadableReply == replyID || cut))
            for (CopilotSession::Turn& row : m_session.turns)
                if (row.id == replyID)
                    row.text = m_unreadableReply == replyID && !cut ? CopilotCopy::unreadableReplyMessage(routing.model)
                                                                    : CopilotCopy::cutShortMessage(*cut, routing.model);
        m_session.currentTurnID.reset();
        if (mark)
            m_session.isUnread = true;
        m_session.updatedAt = end;
    }
    m_runningRouting.reset();
    m_unreadableReply.reset();
    m_outOfTime = m_toolAfterLimit = m_plansWithoutWrites = false;
    m_clearedWords.clear();
    m_shelf.park(m_session);
    if (std::exchange(m_newChatAfterStop, false))
        startFreshSession();
    emit sessionChanged();
    if (decision.kind == NotificationDecision::Kind::post)
        postNotification(decision.title, decision.body);
    emit replyEnded();
}

void CopilotPanelController::writeTrace(const QString& replyID, const std::optional<QString>& answer, double end)
{
    QList<AgentTraceStepInput> inputs = m_traceBox ? m_traceBox->snapshot() : QList<AgentTraceStepInput>();
    if (inputs.isEmpty()) {
        // No model step reported: the reply as one step.
        AgentTraceStepInput whole;
        whole.userPrompt = m_runningPrompt;
        whole.rawOutput = answer.value_or(QString());
        whole.decision = answer ? QStringLiteral("finalAnswer") : QStringLiteral("stop");
        whole.latencyMs = qRound64(std::max(end - m_turnTiming->startedAt, 0.0) * 1000);
        inputs.append(whole);
    }
    const AgentModelRouting::Binding routing = m_runningRouting.value_or(AgentModelRouting::Binding{});
    TraceRecord record;
    record.id = replyID;
    record.startedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    record.kind = QStringLiteral("agent");
    record.provider = routing.provider;
    record.model = QString::fromUtf8(QJsonDocument(routing.model.toJSON()).toJson(QJsonDocument::Compact));
    record.systemPrompt = inputs.first().systemPrompt;
    record.userPrompt = inputs.first().userPrompt;
    record.sessionID = m_session.id;
    record.turnID = replyID;
    QList<AgentTraceStep> steps;
    for (const AgentTraceStepInput& input : inputs) {
        record.stages.append({input.decision, input.latencyMs});
        steps.append(AgentTraceSteps::from(input));
    }
    record.agentSteps = steps;
    recordTrace(record);
}

CopilotPanelController::NotificationDecision CopilotPanelController::notificationDecision(Outcome outcome) const
{
    using K = NotificationDecision::Kind;
    if (m_panel.isVisible() && isAppFrontmost())
        return {};
    if (outcome == Outcome::stopped)
        return {K::markUnread, {}, {}};
    QString body;
    switch (outcome) {
    case Outcome::answered:
        body = CopilotCopy::text("copilot.notification.answered", QStringLiteral("The reply finished."));
        break;
    case Outcome::failed:
        body = CopilotCopy::text("copilot.notification.failed", QStringLiteral("The reply did not finish."));
        break;
    case Outcome::question:
    case Outcome::stopped:
        body = CopilotCopy::text("copilot.notification.question", QStringLiteral("The agent asked a question."));
        break;
    }
    const QString title = isVaultEncrypted && isVaultEncrypted()
        ? CopilotCopy::text("copilot.notification.titleEncrypted", CopilotCopy::agentName())
        : CopilotCopy::notificationTitle(m_session.title.value_or(CopilotCopy::newChatTitle()));
    return {K::post, title, body};
}

bool CopilotPanelController::undoWrite(const QString& id)
{
    if (!writes || writes->availability(id) != AgentWriteManifest::UndoAvailability::available)
        return false;
    if (!writes->undoThroughEditor(id))
        return false;
    for (CopilotSession::Turn& row : m_session.turns)
        if (row.kind == CopilotSession::TurnKind::writeReceipt && row.undoID == id)
            row.undone = true;
    m_session.updatedAt = m_now();
    m_shelf.park(m_session);
    emit sessionChanged();
    return true;
}

AgentWriteManifest::UndoAvailability CopilotPanelController::undoAvailability(const QString& id) const
{
    return writes ? writes->availability(id) : AgentWriteManifest::UndoAvailability::expired;
}

std::optional<QString> CopilotPanelController::waitingChoiceRow() const
{
    if (!isAwaitingInput() || !m_session.currentTurnID)
        return std::nullopt;
    // The reply's latest question or plan is the one that waits; an earlier question of the same reply is answered.
    const QList<AgentActivity> turn = m_session.activities.activitiesInTurn(*m_session.currentTurnID);
    for (auto it = turn.crbegin(); it != turn.crend(); ++it) {
        const auto kind = it->kind.kind;
        if (kind == AgentActivityKind::Case::elicitation || kind == AgentActivityKind::Case::plan)
            return *m_session.currentTurnID
                + (kind == AgentActivityKind::Case::plan ? QStringLiteral(".plan") : QStringLiteral(".question"));
    }
    return std::nullopt;
}

bool CopilotPanelController::retry(const QString& turnID)
{
    if (m_session.hasPendingRow())
        return false;
    const CopilotSession::Turn* row = m_session.row(turnID);
    const bool retryable = row && row->retryPrompt
        && (row->kind == CopilotSession::TurnKind::failure || row->kind == CopilotSession::TurnKind::assistant);
    if (!retryable)
        return false;
    if (sendGate() != CopilotSendGate::Verdict::send || refusedAsUnkept())
        return false;
    const QString prompt = *row->retryPrompt;
    m_session.turns.removeIf([&](const CopilotSession::Turn& t) { return t.id == turnID || t.turnID == turnID; });
    deliver(prompt);
    return true;
}

} // namespace tollvane
