#pragma once
#include "copilot/agent/AgentStreamRelay.h"
#include "copilot/agent/AgentTraceSteps.h"
#include "copilot/agent/CopilotAgentEngine.h"
#include "copilot/agent/CopilotContext.h"
#include "copilot/panel/CopilotPanelState.h"
#include "copilot/panel/CopilotSession.h"
#include "copilot/panel/CopilotSessionShelf.h"

#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// The model side of the copilot panel, one per main window: the current chat, how the panel shows, the attached
// page and the reply that runs. It runs each prompt as one agent turn and lands what the turn produces in the chat:
// the answer as it streams, the steps, the agent's question or plan that waits for the user, write receipts,
// failures with retry. Everything it touches outside goes through the hooks below, whose defaults do nothing,
// allow sending and read the system clock. The functions handed to a turn hold the controller through a QPointer:
// a turn that outlives it calls nothing, and a controller that goes mid-reply answers a waiting question with
// none and stops the turn first. Main thread.
class CopilotPanelController : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<QString>)>;
    // Starts one agent turn and returns its stop switch; `done` runs on the main thread with the answer or none
    // (never, when the engine went first).
    using Agent = std::function<std::shared_ptr<CancelSource>(
        CopilotAgentEngine::Request request, CopilotTurnContext context, Done done)>;

    struct NotificationDecision {
        enum class Kind { none, markUnread, post };
        Kind kind = Kind::none;
        QString title;
        QString body;
        bool operator==(const NotificationDecision&) const = default;
    };
    enum class Outcome { answered, failed, question, stopped };

    explicit CopilotPanelController(Agent agent, std::function<double()> now = {}, QObject* parent = nullptr);
    ~CopilotPanelController() override;

    // The application's engine: a turn on CopilotAgentEngine::shared(), failing at once without it.
    static Agent liveAgent();

    // --- hooks the host installs
    std::function<void(const QString& title, const QString& body)> postNotification = [](const QString&, const QString&) {};
    std::function<CopilotSendGate::Verdict()> sendGate = [] { return CopilotSendGate::Verdict::send; };
    std::function<std::optional<CopilotPageContext>()> livePage = [] { return std::optional<CopilotPageContext>(); };
    // Whether the page's file is the vault's own: a page behind a link to elsewhere does not go along with a turn.
    std::function<bool(const CopilotPageContext& page)> isPageInVault;
    std::function<void(const QString& line)> logTurnLatency = [](const QString&) {};
    // Starts preparing the model when the panel opens; returns the warm-up's stop switch, or none.
    std::function<std::shared_ptr<CancelSource>()> warmOnOpen = [] { return std::shared_ptr<CancelSource>(); };
    std::function<bool()> isAppFrontmost = [] { return true; };
    // Receives the opt-in trace of each reply while "tracingEnabled" is on.
    std::function<void(const TraceRecord& record)> recordTrace = [](const TraceRecord&) {};
    // Whether the vault is encrypted (locked or not), so no chat title reaches a notification.
    std::function<bool()> isVaultEncrypted;
    std::shared_ptr<AgentWriteController> writes;

    // --- state
    const CopilotPanelState& panel() const { return m_panel; }
    void setPanel(const CopilotPanelState& panel);
    const CopilotSession& session() const { return m_session; }
    CopilotSessionShelf& shelf() { return m_shelf; }
    const std::optional<CopilotPageContext>& capturedContext() const { return m_capturedContext; }
    // The page a send attaches: the note open now, else the one captured when the panel opened. What the composer's
    // chip names.
    std::optional<CopilotPageContext> pageForSend() const;
    // The window's open note changed: the chip follows.
    void notePageChanged() { emit pageChanged(); }
    // The vault's notes changed: a receipt's Undo may have been superseded by the user's edit, so the chat is
    // published again for its receipts to be drawn as they now stand.
    void notesChanged() { emit sessionChanged(); }
    bool canStop() const { return m_session.hasPendingRow() && !m_session.isStopping; }
    bool isAwaitingInput() const;
    bool canStopFromKeyboard() const { return m_panel.isVisible() && canStop(); }
    bool isWarming() const { return m_warm != nullptr; }
    double now() const { return m_now(); }

    // The chats of the vault open now: the chat on screen stays with the vault it was asked in (a reply still
    // running is stopped there, keeping what it streamed), and a fresh chat starts among the new store's.
    void attachChats(CopilotSessionStore store);

    // --- panel and chat commands
    void openPanel(const std::optional<CopilotPageContext>& page);
    void sessionDidComeToFront();
    void close();
    // A fresh chat; while the agent waits for an answer to its question or plan, the turn is stopped first.
    void newChat();
    void restoreSession(const QString& id);
    void renameSession(const QString& id, const QString& name);
    void setArchived(bool archived, const QString& id);
    void confirmDelete();
    void stop();

    // --- replies
    // A new prompt, or the answer to the question or plan that waits. True when the text was taken (a reply
    // started or the wait answered); false when nothing happened, so the caller keeps the text.
    bool send(const QString& text);
    bool retry(const QString& turnID);
    bool undoWrite(const QString& id);
    // What a receipt's Undo can do now: expired without a write controller; superseded as well once the note no
    // longer holds what the agent wrote (the user edited it since), so the button never offers an undo it refuses.
    AgentWriteManifest::UndoAvailability undoAvailability(const QString& id) const;
    // The row whose choices answer the question or plan that waits now (the running reply's ".question" or ".plan"
    // row), or none. Choices of every other row are spent: they would answer a wait they were not asked for.
    std::optional<QString> waitingChoiceRow() const;
    NotificationDecision notificationDecision(Outcome outcome) const;

signals:
    void panelChanged();
    void sessionChanged();
    // A reply ended (answered, failed or stopped) and the chat was parked.
    void replyEnded();
    void pageChanged();

private:
    std::optional<QString> stoppedAnswer(const QString& replyID, const std::optional<QString>& answer) const;
    // Ends the running reply here, as stopped with what it streamed; what the turn sends later is dropped.
    void settleRunningReply();
    void startFreshSession();
    void updateWarm(bool leaving);
    bool answerQuestion(const QString& text);
    // Refuses a question whose chat the store cannot keep, saying so in the transcript once.
    bool refusedAsUnkept();
    void deliver(const QString& prompt);
    void applyProgress(const QString& replyID, const CopilotAgentProgressEvent& event);
    void applyStreamPreview(const QString& replyID, const QString& text);
    void askUser(const QString& replyID, const AgentUserQuestion& question, CopilotTurnContext::Reply reply);
    void approvePlan(const QString& replyID, const AgentWritePlan& plan, CopilotTurnContext::Reply reply);
    // Shows the agent's question or plan above the reply and keeps `reply` until the user answers or the reply stops.
    void waitForUser(const QString& replyID, AgentActivityKind activity, CopilotSession::Turn row, const QString& idSuffix,
        CopilotTurnContext::Reply reply, const std::optional<QString>& notificationBody);
    void finishReply(const QString& replyID, const std::optional<QString>& answer);
    void markFirstContent(double at);
    void writeTrace(const QString& replyID, const std::optional<QString>& answer, double end);

    Agent m_agent;
    std::function<double()> m_now;
    CopilotPanelState m_panel;
    CopilotSession m_session;
    CopilotSessionShelf m_shelf;
    std::optional<CopilotPageContext> m_capturedContext;
    QSet<QString> m_announcedContextPaths;
    // The running reply: its stop switch, id, prompt and model.
    std::shared_ptr<CancelSource> m_inFlight;
    std::optional<QString> m_runningReply;
    std::optional<QString> m_unreadableReply; // the reply whose model answered in a form that could not be read
    // How the running reply was cut short, as its turn told, and the words it streamed before a later model call
    // cleared them.
    bool m_newChatAfterStop = false; // New chat while the agent waited: a fresh chat once the turn has ended
    bool m_outOfTime = false;
    bool m_toolAfterLimit = false;
    bool m_plansWithoutWrites = false;
    QString m_clearedWords;
    QString m_runningPrompt;
    std::optional<AgentModelRouting::Binding> m_runningRouting;
    std::optional<QString> m_acceptingActivitiesFor;
    CopilotTurnContext::Reply m_pendingQuestion;
    std::shared_ptr<CancelSource> m_warm;
    std::optional<AgentTurnTiming> m_turnTiming;
    std::shared_ptr<AgentTraceStepBox> m_traceBox; // the running reply's model steps, filled on the turn's thread
};

} // namespace tollvane
