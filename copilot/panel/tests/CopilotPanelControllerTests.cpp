#include "copilot/panel/CopilotCopy.h"
#include "copilot/panel/CopilotPanelController.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"

#include <QCoreApplication>
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

using namespace tollvane;
using Kind = CopilotSession::TurnKind;

namespace {

// The agent the controller talks to, driven by the test: each started turn is kept with its request, its wiring,
// its stop switch and its end.
struct ScriptedAgent {
    struct Turn {
        CopilotAgentEngine::Request request;
        CopilotTurnContext context;
        CopilotPanelController::Done done;
        std::shared_ptr<CancelSource> stop;
    };
    std::vector<std::shared_ptr<Turn>> turns;

    CopilotPanelController::Agent agent()
    {
        return [this](CopilotAgentEngine::Request request, CopilotTurnContext context, CopilotPanelController::Done done) {
            auto turn = std::make_shared<Turn>();
            turn->stop = context.cancellation;
            turn->request = std::move(request);
            turn->context = std::move(context);
            turn->done = std::move(done);
            turns.push_back(turn);
            return turn->stop;
        };
    }
    Turn& last() { return *turns.back(); }
};

// A vault on disk with the note the pages name, and one link in it to a note outside.
struct HarnessVault {
    QString base = test::makeTempDir(QStringLiteral("copilot-panel"));
    QString root = base + QStringLiteral("/Vault");
    HarnessVault()
    {
        QDir().mkpath(root + QStringLiteral("/Trips"));
        QFile note(root + QStringLiteral("/Trips/Zürich.md"));
        if (note.open(QIODevice::WriteOnly))
            note.write("# Zürich\n");
        QFile outside(base + QStringLiteral("/outside.md"));
        if (outside.open(QIODevice::WriteOnly))
            outside.write("# Outside\n");
        QFile::link(base + QStringLiteral("/outside.md"), root + QStringLiteral("/escape-link.md"));
        UserDefaults::standard().set(QString::fromLatin1(PrefsKey::vaultFolderPath), root);
    }
    ~HarnessVault() { UserDefaults::standard().remove(QString::fromLatin1(PrefsKey::vaultFolderPath)); }
};

struct Harness {
    HarnessVault vault;
    ScriptedAgent script;
    double clock = 100;
    std::unique_ptr<CopilotPanelController> controller
        = std::make_unique<CopilotPanelController>(script.agent(), [this] { return clock; });
    QList<std::pair<QString, QString>> posted;

    Harness()
    {
        controller->postNotification = [this](const QString& t, const QString& b) { posted.append({t, b}); };
        controller->isVaultEncrypted = [] { return false; };
    }
    const CopilotSession& session() const { return controller->session(); }
    QList<Kind> kinds() const
    {
        QList<Kind> out;
        for (const auto& t : session().turns)
            out.append(t.kind);
        return out;
    }
};

CopilotPageContext page(const QString& path = QStringLiteral("Trips/Zürich.md"))
{
    return {path, QStringLiteral("Zürich"), QStringLiteral("We decided to go by train.")};
}

} // namespace

TEST(CopilotPanelController, StartsClosedWithAFreshChat)
{
    Harness h;
    EXPECT_EQ(h.controller->panel(), CopilotPanelState::closed());
    EXPECT_TRUE(h.session().turns.isEmpty());
    EXPECT_EQ(h.session().id, h.session().id.toUpper());
    EXPECT_FALSE(h.controller->canStop());
    EXPECT_FALSE(h.controller->isAwaitingInput());
}

TEST(CopilotPanelController, AReplyAnnouncesThePageStreamsAndAnswers)
{
    Harness h;
    QStringList latency;
    h.controller->logTurnLatency = [&](const QString& line) { latency << line; };
    h.controller->openPanel(page());
    ASSERT_TRUE(h.controller->send(QStringLiteral("  What did we decide in Zürich?  ")));
    ASSERT_EQ(h.script.turns.size(), 1u);
    EXPECT_EQ(h.kinds(), (QList<Kind>{Kind::user, Kind::contextEvent, Kind::assistant}));
    EXPECT_EQ(h.session().turns[0].text, QStringLiteral("What did we decide in Zürich?"));
    EXPECT_EQ(h.session().turns[1].text, QStringLiteral("Zürich added to context"));
    EXPECT_EQ(h.session().title, QStringLiteral("What did we decide in Zürich?"));
    // The history ends with the new question, without the announcement or the placeholder.
    const auto& request = h.script.last().request;
    ASSERT_EQ(request.history.size(), 1);
    EXPECT_EQ(request.history[0].kind, Kind::user);
    EXPECT_EQ(request.page, page());
    EXPECT_EQ(h.script.last().context.sessionID, h.session().id);
    EXPECT_EQ(h.session().liveStatus(), QStringLiteral("Thinking"));
    EXPECT_TRUE(h.controller->canStopFromKeyboard());

    h.clock = 101;
    request.progress({CopilotAgentProgressEvent::Kind::actionStarted,
        {CopilotAgentEvent::Kind::searchingNotesFor, QStringLiteral("Zürich")}});
    EXPECT_EQ(h.session().liveStatus(), QStringLiteral("Searching notes for Zürich"));
    request.partialAnswer(QStringLiteral("We took"));
    EXPECT_EQ(h.session().turns.last().text, QStringLiteral("We took"));
    EXPECT_TRUE(h.session().turns.last().isPending);

    h.clock = 103;
    h.script.last().done(QStringLiteral("We took the train."));
    EXPECT_EQ(h.kinds(), (QList<Kind>{Kind::user, Kind::contextEvent, Kind::trace, Kind::assistant}));
    EXPECT_EQ(h.session().turns.last().text, QStringLiteral("We took the train."));
    EXPECT_FALSE(h.session().currentTurnID);
    EXPECT_TRUE(h.posted.isEmpty()); // the panel was in view
    EXPECT_FALSE(h.session().isUnread);
    ASSERT_EQ(latency.size(), 1);
    EXPECT_TRUE(latency[0].contains(QStringLiteral("ttft 1.00s, total 3.00s"))) << latency[0].toStdString();
    ASSERT_TRUE(h.controller->shelf().session(h.session().id));

    // The same page goes with the next prompt unannounced; late events of the ended reply land nowhere.
    request.partialAnswer(QStringLiteral("late"));
    EXPECT_EQ(h.session().turns.last().text, QStringLiteral("We took the train."));
    ASSERT_TRUE(h.controller->send(QStringLiteral("And back?")));
    EXPECT_EQ(h.kinds().mid(4), (QList<Kind>{Kind::user, Kind::assistant}));
}

TEST(CopilotPanelController, RefusedSendsChangeNothingAndSayWhy)
{
    Harness h;
    h.controller->sendGate = [] { return CopilotSendGate::Verdict::surfaceOff; };
    const CopilotSession before = h.session();
    EXPECT_FALSE(h.controller->send(QStringLiteral("Hello")));
    EXPECT_EQ(h.session(), before);
    EXPECT_TRUE(h.script.turns.empty());

    h.controller->sendGate = [] { return CopilotSendGate::Verdict::send; };
    EXPECT_FALSE(h.controller->send(QStringLiteral(" \n\t")));
    ASSERT_TRUE(h.controller->send(QStringLiteral("One")));
    EXPECT_FALSE(h.controller->send(QStringLiteral("Two"))); // a reply runs
    EXPECT_EQ(h.script.turns.size(), 1u);
    // Neither a new chat nor a deletion of this one while it runs.
    const QString id = h.session().id;
    h.controller->newChat();
    EXPECT_EQ(h.session().id, id);
    h.controller->shelf().pendingDeletionID = id;
    h.controller->confirmDelete();
    EXPECT_FALSE(h.controller->shelf().pendingDeletionID);
    EXPECT_EQ(h.session().id, id);
}

// In a locked vault a chat would be written nowhere: the question is not asked, the transcript says why (once) and
// History does not list the refusal as a chat. Unlocked, the same question is asked and kept.
TEST(CopilotPanelController, AQuestionWhoseChatCannotBeKeptIsRefusedAndSaysSo)
{
    using vaultcrypto::VaultCryptoSession;
    using vaultcrypto::VaultLockState;
    Harness h;
    const QString dir = test::makeTempDir(QStringLiteral("chats"));
    VaultCryptoSession::setCurrent(VaultLockState::locked());
    h.controller->attachChats(CopilotSessionStore::onDisk(dir, h.vault.root));
    EXPECT_FALSE(h.controller->send(QStringLiteral("Where do we go?")));
    EXPECT_FALSE(h.controller->send(QStringLiteral("Where do we go?")));
    EXPECT_TRUE(h.script.turns.empty());
    EXPECT_EQ(h.kinds(), QList<Kind> {Kind::failure});
    EXPECT_EQ(h.session().turns.last().text, CopilotCopy::chatNotKept());
    h.controller->newChat();
    EXPECT_TRUE(h.controller->shelf().sessions().isEmpty()) << "a refusal is no chat of History";

    VaultCryptoSession::setCurrent(VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x21'))));
    h.controller->shelf().vaultResolved();
    ASSERT_TRUE(h.controller->send(QStringLiteral("Where do we go?")));
    h.script.last().done(QStringLiteral("By the night train."));
    h.controller->newChat();
    h.controller->shelf().flush();
    EXPECT_TRUE(QFile::exists(QDir(dir).filePath(CopilotSessionStore::relativePath(h.vault.root))));
    VaultCryptoSession::reset();
}

TEST(CopilotPanelController, AQuestionWaitsForTheUsersAnswer)
{
    Harness h;
    h.controller->openPanel(std::nullopt);
    ASSERT_TRUE(h.controller->send(QStringLiteral("Plan the trip")));
    std::vector<std::optional<QString>> answers;
    h.script.last().context.askUser(AgentUserQuestion(QStringLiteral("Which city?"), {QStringLiteral("Zürich")}),
        [&](std::optional<QString> a) { answers.push_back(a); });
    EXPECT_TRUE(h.controller->isAwaitingInput());
    EXPECT_FALSE(h.session().liveStatus());
    EXPECT_EQ(h.kinds(), (QList<Kind>{Kind::user, Kind::question, Kind::assistant}));
    EXPECT_EQ(h.session().turns[1].questionOptions, QStringList{QStringLiteral("Zürich")});
    // A second question while one waits gets none at once and adds no row.
    std::optional<std::optional<QString>> second;
    h.script.last().context.askUser(AgentUserQuestion(QStringLiteral("Again?"), {}), [&](auto a) { second = a; });
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    EXPECT_EQ(h.session().turns.size(), 3);

    EXPECT_FALSE(h.controller->send(QStringLiteral("   "))); // a blank answer leaves the question waiting
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(h.controller->send(QStringLiteral(" Zürich ")));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], QStringLiteral("Zürich"));
    EXPECT_EQ(h.kinds(), (QList<Kind>{Kind::user, Kind::question, Kind::user, Kind::assistant}));
    EXPECT_EQ(h.session().liveStatus(), QStringLiteral("Thinking"));
}

TEST(CopilotPanelController, APlanIsAnsweredAsApprovedOrCancelled)
{
    for (const auto& [reply, verdict] : {std::pair{"approve ", "tollvane.plan.approved"},
             std::pair{"No thanks", "tollvane.plan.cancelled"}}) {
        Harness h;
        h.controller->openPanel(std::nullopt);
        ASSERT_TRUE(h.controller->send(QStringLiteral("Tidy my notes")));
        std::optional<QString> answer;
        h.script.last().context.approvePlan(AgentWritePlan{{{QStringLiteral("Move"), QStringLiteral("A.md")}}},
            [&](std::optional<QString> a) { answer = a; });
        ASSERT_EQ(h.session().turns[1].kind, Kind::plan);
        EXPECT_EQ(h.session().turns[1].questionOptions, (QStringList{"Approve", "Cancel"}));
        ASSERT_TRUE(h.controller->send(QString::fromLatin1(reply)));
        EXPECT_EQ(answer, QString::fromLatin1(verdict));
    }
}

TEST(CopilotPanelController, StoppingReachesTheTurnAndEndsWithoutAFailure)
{
    Harness h;
    h.controller->openPanel(std::nullopt);
    ASSERT_TRUE(h.controller->send(QStringLiteral("Plan the trip")));
    std::optional<std::optional<QString>> answer;
    h.script.last().context.askUser(AgentUserQuestion(QStringLiteral("Which city?"), {}), [&](auto a) { answer = a; });
    h.controller->stop();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(h.script.last().stop->isCancelled());
    EXPECT_TRUE(h.session().isStopping);
    EXPECT_FALSE(h.controller->canStop());
    // The next prompt waits until the stopped turn left the engine.
    EXPECT_FALSE(h.controller->send(QStringLiteral("Next")));
    h.script.last().request.partialAnswer(QStringLiteral("ignored"));
    h.script.last().done(std::nullopt);
    EXPECT_EQ(h.kinds(), (QList<Kind>{Kind::user, Kind::question}));
    EXPECT_FALSE(h.session().isUnread);
    EXPECT_FALSE(h.session().isStopping);
    EXPECT_TRUE(h.controller->send(QStringLiteral("Next")));
}

TEST(CopilotPanelController, AFailureNotifiesWhenOutOfViewAndRetriesOnce)
{
    Harness h;
    ASSERT_TRUE(h.controller->send(QStringLiteral("Hello there")));
    h.script.last().done(std::nullopt);
    ASSERT_EQ(h.kinds(), (QList<Kind>{Kind::user, Kind::failure}));
    const CopilotSession::Turn failure = h.session().turns[1];
    EXPECT_EQ(failure.retryPrompt, QStringLiteral("Hello there"));
    ASSERT_TRUE(failure.failedModel);
    EXPECT_TRUE(h.session().isUnread);
    ASSERT_EQ(h.posted.size(), 1);
    EXPECT_EQ(h.posted[0], (std::pair{QStringLiteral("Tollvane Agent: Hello there"), QStringLiteral("The reply did not finish.")}));
    EXPECT_EQ(h.session().activities.activities.last().kind, AgentActivityKind::error(QStringLiteral("provider_failed")));

    h.controller->isVaultEncrypted = [] { return true; };
    EXPECT_EQ(h.controller->notificationDecision(CopilotPanelController::Outcome::answered).title,
        QStringLiteral("Tollvane Agent"));

    h.controller->sendGate = [] { return CopilotSendGate::Verdict::surfaceOff; };
    EXPECT_FALSE(h.controller->retry(failure.id));
    h.controller->sendGate = [] { return CopilotSendGate::Verdict::send; };
    EXPECT_FALSE(h.controller->retry(h.session().turns[0].id)); // not a failure row
    ASSERT_TRUE(h.controller->retry(failure.id));
    EXPECT_EQ(h.kinds(), (QList<Kind>{Kind::user, Kind::assistant}));
    EXPECT_EQ(h.script.last().request.prompt, QStringLiteral("Hello there"));
    EXPECT_FALSE(h.controller->retry(failure.id));
    h.script.last().done(QStringLiteral("Hi."));
    EXPECT_EQ(h.session().turns.last().text, QStringLiteral("Hi."));
}

TEST(CopilotPanelController, GoingAwayMidWaitAnswersNoneAndStopsTheTurn)
{
    Harness h;
    ASSERT_TRUE(h.controller->send(QStringLiteral("Plan the trip")));
    std::optional<std::optional<QString>> answer;
    ScriptedAgent::Turn& turn = h.script.last();
    turn.context.askUser(AgentUserQuestion(QStringLiteral("Which city?"), {}), [&](auto a) { answer = a; });
    h.controller.reset();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(turn.stop->isCancelled());
    // The turn's late calls reach nothing: no crash, and a question asked now is refused at once.
    turn.request.progress({});
    turn.request.partialAnswer(QStringLiteral("late"));
    std::optional<std::optional<QString>> late;
    turn.context.askUser(AgentUserQuestion(QStringLiteral("Still there?"), {}), [&](auto a) { late = a; });
    ASSERT_TRUE(late);
    EXPECT_FALSE(*late);
    turn.done(QStringLiteral("late answer"));
}

TEST(CopilotPanelController, ChatsParkOnTheShelfAndComeBack)
{
    Harness h;
    h.controller->newChat(); // a chat without rows is not stored
    EXPECT_TRUE(h.controller->shelf().sessions().isEmpty());
    h.controller->openPanel(page());
    ASSERT_TRUE(h.controller->send(QStringLiteral("First")));
    h.script.last().done(QStringLiteral("One."));
    const QString first = h.session().id;
    h.controller->newChat();
    EXPECT_NE(h.session().id, first);
    EXPECT_EQ(h.controller->shelf().sessions().size(), 1);
    h.controller->restoreSession(first);
    EXPECT_EQ(h.session().id, first);
    // The page announced in the restored chat is not announced again.
    ASSERT_TRUE(h.controller->send(QStringLiteral("Second")));
    EXPECT_EQ(h.kinds().mid(3), (QList<Kind>{Kind::user, Kind::assistant}));
    h.script.last().done(QStringLiteral("Two."));
    h.controller->restoreSession(QStringLiteral("NO-SUCH-CHAT"));
    EXPECT_EQ(h.session().id, first);
    h.controller->shelf().pendingDeletionID = first;
    h.controller->confirmDelete();
    EXPECT_NE(h.session().id, first);
    EXPECT_TRUE(h.session().turns.isEmpty());
}

TEST(CopilotPanelController, WarmsOncePerOpeningAndStopsAtAReply)
{
    Harness h;
    std::vector<std::shared_ptr<CancelSource>> warms;
    h.controller->warmOnOpen = [&] { return warms.emplace_back(std::make_shared<CancelSource>()); };
    h.controller->openPanel(std::nullopt);
    h.controller->openPanel(std::nullopt);
    EXPECT_EQ(warms.size(), 1u);
    h.controller->close();
    EXPECT_TRUE(warms[0]->isCancelled());
    h.controller->openPanel(std::nullopt);
    ASSERT_EQ(warms.size(), 2u);
    ASSERT_TRUE(h.controller->send(QStringLiteral("Go")));
    EXPECT_TRUE(warms[1]->isCancelled());
    EXPECT_FALSE(h.controller->isWarming());
    // Closed or minimized, Escape does not stop the reply.
    CopilotPanelState minimized = h.controller->panel();
    minimized.minimize();
    h.controller->setPanel(minimized);
    EXPECT_FALSE(h.controller->canStopFromKeyboard());
    EXPECT_TRUE(h.controller->canStop());
}

TEST(CopilotPanelController, AnOptInTraceKeepsTheRepliesStepsOrTheReplyAsOne)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    for (const bool stepped : {true, false}) {
        Harness h;
        QList<TraceRecord> traces;
        h.controller->recordTrace = [&](const TraceRecord& r) { traces.append(r); };
        defaults->set(QString::fromLatin1(PrefsKey::tracingEnabled), false);
        ASSERT_TRUE(h.controller->send(QStringLiteral("Untraced")));
        h.script.last().done(QStringLiteral("A."));
        EXPECT_TRUE(traces.isEmpty());

        defaults->set(QString::fromLatin1(PrefsKey::tracingEnabled), true);
        ASSERT_TRUE(h.controller->send(QStringLiteral("Traced")));
        if (stepped) {
            AgentTraceStepInput step;
            step.decision = QStringLiteral("callTool");
            step.toolName = QStringLiteral("read_note");
            step.toolResultPayload = QString(AgentTraceSteps::payloadCap + 1, u'x');
            h.script.last().context.onStep(step); // from the turn's thread in the application
        }
        h.clock += 2;
        h.script.last().done(QStringLiteral("B."));
        ASSERT_EQ(traces.size(), 1);
        const TraceRecord& r = traces[0];
        EXPECT_EQ(r.kind, QStringLiteral("agent"));
        EXPECT_EQ(r.turnID, r.id);
        EXPECT_EQ(r.sessionID, h.session().id);
        ASSERT_TRUE(r.agentSteps);
        ASSERT_EQ(r.agentSteps->size(), 1);
        if (stepped) {
            EXPECT_TRUE(r.agentSteps->at(0).toolResultTruncated);
            EXPECT_EQ(r.stages[0].name, QStringLiteral("callTool"));
        } else {
            EXPECT_EQ(r.agentSteps->at(0).rawOutput, QStringLiteral("B."));
            EXPECT_EQ(r.stages[0], (TraceStage{QStringLiteral("finalAnswer"), 2000}));
            EXPECT_EQ(r.userPrompt, QStringLiteral("Traced"));
        }
    }
    UserDefaults::setStandard(nullptr);
}

// A quit while the first reply of a new chat streams stores the chat with the words that came, marked stopped; a
// stop keeps a reply's streamed words the same way.
TEST(CopilotPanelController, AReplyCutShortByAQuitOrAStopKeepsItsWordsMarkedStopped)
{
    const QString stopped = QStringLiteral("\n\n*") + CopilotCopy::stoppedLine() + QLatin1Char('*');
    const QString dir = test::makeTempDir(QStringLiteral("chats"));
    QString chat;
    {
        Harness h;
        h.controller->shelf().attach(CopilotSessionStore::onDisk(dir, dir + QStringLiteral("/Vault")));
        h.controller->openPanel(std::nullopt);
        ASSERT_TRUE(h.controller->send(QStringLiteral("Where do we go?")));
        h.script.last().request.partialAnswer(QStringLiteral("We take the night train"));
        chat = h.session().id;
        h.controller.reset(); // the application quitting, the reply still running
    }
    Harness after;
    after.controller->shelf().attach(CopilotSessionStore::onDisk(dir, dir + QStringLiteral("/Vault")));
    const std::optional<CopilotSession> stored = after.controller->shelf().session(chat);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->turns.size(), 2);
    EXPECT_EQ(stored->turns[0].text, QStringLiteral("Where do we go?"));
    EXPECT_EQ(stored->turns[1].kind, Kind::assistant);
    EXPECT_EQ(stored->turns[1].text, QStringLiteral("We take the night train") + stopped);

    after.controller->restoreSession(chat);
    ASSERT_TRUE(after.controller->send(QStringLiteral("And back?")));
    after.script.last().request.partialAnswer(QStringLiteral("By day, on the"));
    after.controller->stop();
    after.script.last().done(std::nullopt);
    ASSERT_EQ(after.session().turns.size(), 4);
    EXPECT_EQ(after.session().turns[3].kind, Kind::assistant);
    EXPECT_EQ(after.session().turns[3].text, QStringLiteral("By day, on the") + stopped);
}

// A note is a source of the answer only when the agent did read it: a refused or failed read cites nothing.
TEST(CopilotPanelController, OnlyANoteThatWasReadIsCited)
{
    Harness h;
    ASSERT_TRUE(h.controller->send(QStringLiteral("What is in the notes?")));
    const auto& request = h.script.last().request;
    using Outcome = CopilotAgentActionOutcome::Kind;
    for (const auto& [label, outcome] : {std::pair {QStringLiteral("escape-link"), Outcome::noResult},
             std::pair {QStringLiteral("Zürich"), Outcome::done}})
        request.progress({CopilotAgentProgressEvent::Kind::actionCompleted, {CopilotAgentEvent::Kind::readingNote, label},
            {outcome, 0}});
    QStringList cited;
    for (const AgentActivity& a : h.session().activities.activities)
        if (a.citedNote)
            cited << *a.citedNote;
    EXPECT_EQ(cited, QStringList {QStringLiteral("Zürich")});
}

// A model that answered in a form that could not be read is not reported as a server that could not be reached.
TEST(CopilotPanelController, AnUnreadableReplyIsToldApartFromAnUnreachableServer)
{
    Harness h;
    ASSERT_TRUE(h.controller->send(QStringLiteral("What is due?")));
    h.script.last().context.onUnreadableReply();
    QCoreApplication::processEvents();
    h.script.last().done(std::nullopt);
    ASSERT_EQ(h.session().turns.last().kind, Kind::failure);
    EXPECT_TRUE(h.session().turns.last().text.contains(QStringLiteral("could not be read")))
        << h.session().turns.last().text.toStdString();

    ASSERT_TRUE(h.controller->retry(h.session().turns.last().id));
    h.script.last().done(std::nullopt); // no reply at all this time
    EXPECT_TRUE(h.session().turns.last().text.isEmpty());
}

// A turn cut short keeps what it streamed, under a line that says why, and never blames the server that answered:
// its time ran out (words kept across the "answer now" call that cleared them, or an answer given at the deadline),
// the model called a tool where it had to answer, the server broke off mid-answer. The words shown stay shown while
// a later call streams, and the row never ends with fewer of them: a shorter last answer comes after them, one that
// begins the same words again takes their place.
TEST(CopilotPanelController, ATurnCutShortKeepsItsWordsAndSaysWhy)
{
    using Why = CopilotTurnContext::CutShort;
    const auto italic = [](CopilotCopy::CutShort why) { return QStringLiteral("\n\n*") + CopilotCopy::cutShortLine(why) + u'*'; };
    struct Case {
        const char* name;
        std::optional<Why> told;
        QStringList previews;
        std::optional<QString> answer;
        Kind kind;
        QString text;
    };
    const Case cases[] = {
        {"out of time, words cleared by the last call", Why::outOfTime, {QStringLiteral("We take the"), QString()},
            std::nullopt, Kind::assistant, QStringLiteral("We take the") + italic(CopilotCopy::CutShort::outOfTime)},
        {"out of time, answered at the deadline", Why::outOfTime, {}, QStringLiteral("The train."), Kind::assistant,
            QStringLiteral("The train.\n\n*") + CopilotCopy::answeredAtDeadlineLine() + u'*'},
        {"out of time, nothing streamed", Why::outOfTime, {}, std::nullopt, Kind::failure,
            QStringLiteral("ran out of time before it could answer")},
        {"a tool after the limit", Why::toolAfterLimit, {}, std::nullopt, Kind::failure,
            QStringLiteral("kept calling tools after its last step")},
        {"broken off mid-answer", std::nullopt, {QStringLiteral("We take the night")}, std::nullopt, Kind::assistant,
            QStringLiteral("We take the night") + italic(CopilotCopy::CutShort::brokenOff)},
        {"out of time, the last call stalls after fewer words", Why::outOfTime,
            {QStringLiteral("We take the night train to Vienna and then"), QString(), QStringLiteral("By")},
            std::nullopt, Kind::assistant,
            QStringLiteral("We take the night train to Vienna and then\n\nBy") + italic(CopilotCopy::CutShort::outOfTime)},
        {"out of time, the last call answers with fewer words", Why::outOfTime,
            {QStringLiteral("We take the night train to Vienna and then"), QString(), QStringLiteral("By train")},
            QStringLiteral("By train."), Kind::assistant,
            QStringLiteral("We take the night train to Vienna and then\n\nBy train.\n\n*")
                + CopilotCopy::answeredAtDeadlineLine() + u'*'},
        {"out of time, the last call begins the same words again", Why::outOfTime,
            {QStringLiteral("We take the night"), QString(), QStringLiteral("We take")},
            QStringLiteral("We take the night train."), Kind::assistant,
            QStringLiteral("We take the night train.\n\n*") + CopilotCopy::answeredAtDeadlineLine() + u'*'},
        {"plan after approved plan, answered", Why::plansWithoutWrites, {}, QStringLiteral("I changed nothing."),
            Kind::assistant, QStringLiteral("I changed nothing.") + italic(CopilotCopy::CutShort::plansWithoutWrites)},
        {"plan after approved plan, no answer", Why::plansWithoutWrites, {}, std::nullopt, Kind::failure,
            QStringLiteral("kept proposing plans without changing a note")},
        {"out of time, the last call stalls on fewer of the same words", Why::outOfTime,
            {QStringLiteral("We take the night"), QString(), QStringLiteral("We take")}, std::nullopt, Kind::assistant,
            QStringLiteral("We take the night") + italic(CopilotCopy::CutShort::outOfTime)},
    };
    for (const Case& c : cases) {
        Harness h;
        ASSERT_TRUE(h.controller->send(QStringLiteral("How do we travel?")));
        QString seen;
        for (const QString& preview : c.previews) {
            h.script.last().request.partialAnswer(preview);
            const QString now = h.session().turns.last().text;
            EXPECT_GE(now.split(u' ', Qt::SkipEmptyParts).size(), seen.split(u' ', Qt::SkipEmptyParts).size())
                << c.name << ": " << seen.toStdString() << " became " << now.toStdString();
            seen = now;
        }
        if (c.told)
            h.script.last().context.onCutShort(*c.told);
        QCoreApplication::processEvents();
        h.script.last().done(c.answer);
        const CopilotSession::Turn& row = h.session().turns.last();
        EXPECT_EQ(row.kind, c.kind) << c.name;
        if (c.kind == Kind::failure)
            EXPECT_TRUE(row.text.contains(c.text)) << c.name << ": " << row.text.toStdString();
        else
            EXPECT_EQ(row.text, c.text) << c.name;
        EXPECT_FALSE(row.text.contains(QStringLiteral("Check that your"))) << c.name;
        EXPECT_FALSE(h.session().hasPendingRow()) << c.name;
    }
}

// While a plan waits, New chat stops the turn and, once it has ended, opens a fresh chat; the stopped one is kept.
TEST(CopilotPanelController, NewChatWhileAPlanWaitsStopsTheTurnFirst)
{
    Harness h;
    h.controller->openPanel(std::nullopt);
    ASSERT_TRUE(h.controller->send(QStringLiteral("Tidy my notes")));
    const QString first = h.session().id;
    std::optional<std::optional<QString>> answer;
    h.script.last().context.approvePlan(AgentWritePlan{{{QStringLiteral("Move"), QStringLiteral("A.md")}}},
        [&](std::optional<QString> a) { answer = a; });
    ASSERT_TRUE(h.controller->isAwaitingInput());
    h.controller->newChat();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(h.script.last().stop->isCancelled());
    h.script.last().done(std::nullopt);
    EXPECT_NE(h.session().id, first);
    EXPECT_TRUE(h.session().turns.isEmpty());
    ASSERT_TRUE(h.controller->shelf().session(first));
    EXPECT_FALSE(h.controller->shelf().session(first)->hasPendingRow());
}

// An open page whose file lies outside the vault behind a link is not sent, and the row says so and why.
TEST(CopilotPanelController, APageBehindALinkOutIsSaidToBeLeftOut)
{
    Harness h;
    h.controller->openPanel(CopilotPageContext{QStringLiteral("escape-link.md"), QStringLiteral("escape-link"), QStringLiteral("x")});
    ASSERT_TRUE(h.controller->send(QStringLiteral("What is in it?")));
    ASSERT_EQ(h.kinds(), (QList<Kind>{Kind::user, Kind::contextEvent, Kind::assistant}));
    EXPECT_EQ(h.session().turns[1].text, CopilotCopy::pageLeftOut(QStringLiteral("escape-link")));
    EXPECT_TRUE(h.session().turns[1].text.contains(QStringLiteral("outside the vault")));
    EXPECT_FALSE(h.session().turns[1].contextPath);
}

// Another vault brings its own chats: the chat on screen stays with the vault it was asked in, a reply still running
// stopped there with the words it streamed (its late end changes nothing), and the next vault's History lists only
// its own.
TEST(CopilotPanelController, AnotherVaultBringsItsOwnChats)
{
    const auto inMemory = [](std::shared_ptr<QByteArray> bytes) {
        CopilotSessionStore store;
        store.read = [bytes] {
            return bytes->isEmpty() ? CopilotSessionStore::Read {}
                                    : CopilotSessionStore::Read {CopilotSessionStore::Read::Case::document, *bytes};
        };
        store.write = [bytes](const QByteArray& written) { *bytes = written; };
        return store;
    };
    Harness h;
    auto first = std::make_shared<QByteArray>();
    auto second = std::make_shared<QByteArray>();
    h.controller->attachChats(inMemory(first));
    ASSERT_TRUE(h.controller->send(QStringLiteral("Asked in the first vault")));
    h.script.last().request.partialAnswer(QStringLiteral("Half an answer"));
    ScriptedAgent::Turn& running = h.script.last();

    h.controller->attachChats(inMemory(second));
    EXPECT_TRUE(running.stop->isCancelled());
    EXPECT_TRUE(h.session().turns.isEmpty());
    EXPECT_TRUE(h.controller->shelf().sessions().isEmpty());
    running.done(QStringLiteral("A late answer"));
    EXPECT_TRUE(h.session().turns.isEmpty());
    h.controller->shelf().flush();
    EXPECT_TRUE(second->isEmpty());
    const QList<CopilotSession> kept = CopilotSessionStore::decode(*first);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].turns.last().text,
        QStringLiteral("Half an answer\n\n*") + CopilotCopy::stoppedLine() + QLatin1Char('*'));

    ASSERT_TRUE(h.controller->send(QStringLiteral("Asked in the second vault")));
    h.script.last().done(QStringLiteral("Answered there."));
    h.controller->attachChats(inMemory(first));
    ASSERT_EQ(h.controller->shelf().sessions().size(), 1);
    EXPECT_EQ(h.controller->shelf().sessions()[0].turns[0].text, QStringLiteral("Asked in the first vault"));
    h.controller->shelf().flush();
    EXPECT_EQ(CopilotSessionStore::decode(*second).size(), 1);
}
