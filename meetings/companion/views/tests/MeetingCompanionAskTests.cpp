#include "meetings/companion/views/CompanionAskPane.h"
#include "meetings/companion/views/MeetingCompanionModel.h"
#include "platform/pasteboard/MemoryPasteboard.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tollvane {
namespace {

// The layer above as the model sees it: a provider id, a gate, visible prompts and a completion the test answers.
struct AskerRecord {
    QString provider = QStringLiteral("ollama");
    MeetingCompanionAsker::Gate gate = MeetingCompanionAsker::Gate::available;
    QStringList systems, users;
    std::function<void(std::optional<QString>)> pending;
    QList<QByteArray> cloudBodies;
    std::optional<TollvaneAPIProvider::Result> cloudReply;
};

class RecordingAsker final : public MeetingCompanionAsker {
public:
    explicit RecordingAsker(std::shared_ptr<AskerRecord> record)
        : m_r(std::move(record))
    {
    }
    QString effectiveProvider() const override { return m_r->provider; }
    Gate availability() const override { return m_r->gate; }
    QString systemPrompt(const QString& transcript) const override { return "S[" + transcript + "]"; }
    QString userMessage(const QString& question, const QString& notes) const override
    {
        return "U[" + notes + "|" + question + "]";
    }
    void complete(const QString& system, const QString& user, std::function<void(std::optional<QString>)> done) override
    {
        m_r->systems.append(system);
        m_r->users.append(user);
        m_r->pending = std::move(done);
    }
    TollvaneCloudAsk::Send cloudSend() const override
    {
        auto r = m_r;
        return [r](const QByteArray& body, double, std::function<void(TollvaneAPIProvider::Result)> done) {
            r->cloudBodies.append(body);
            done(r->cloudReply.value_or(TollvaneAPIProvider::Result {}));
        };
    }

private:
    std::shared_ptr<AskerRecord> m_r;
};

struct AskFixture {
    std::shared_ptr<AskerRecord> record = std::make_shared<AskerRecord>();
    QString live;
    QList<std::optional<double>> starts;
    QString last;
    MeetingCompanionModel model;
    AskFixture()
    {
        model.setAsker(std::make_unique<RecordingAsker>(record));
        MeetingCompanionModel::Sources sources;
        sources.liveTranscript = [this](auto done) { done(live, starts); };
        sources.lastMeetingTranscript = [this] { return last; };
        sources.padText = [] { return QStringLiteral("pad notes"); };
        sources.today = [] { return QStringLiteral("2026-12-29"); };
        model.setSources(sources);
    }
};

// The cloud's answer "Forty" resting on these wire turns.
TollvaneAPIProvider::Result cloudAnswer(const QJsonArray& evidence)
{
    TollvaneAPIProvider::Result reply;
    reply.httpStatus = 200;
    reply.text = QString::fromUtf8(
        QJsonDocument(QJsonObject {{"answer", "Forty"}, {"not_in_transcript", false}, {"evidence", evidence}})
            .toJson(QJsonDocument::Compact));
    return reply;
}

TEST(MeetingCompanionAsk, BlankOrGatedQuestionsNeverReachAProvider)
{
    AskFixture f;
    f.model.ask(" \n\t ");
    EXPECT_TRUE(f.model.askTurns().isEmpty());

    struct Case {
        MeetingCompanionAsker::Gate gate;
        QString reason;
    };
    const Case cases[] = {
        {MeetingCompanionAsker::Gate::cleanupDisabled, "Turn cleanup on in Settings to ask about your meeting."},
        {MeetingCompanionAsker::Gate::providerNotCloud,
            "Asking needs a cleanup provider that can answer. Check your provider in Settings."},
    };
    for (const Case& c : cases) {
        f.record->gate = c.gate;
        f.model.ask("  What budget?  ");
        const MeetingCompanionModel::AskTurn& turn = f.model.askTurns().last();
        EXPECT_EQ(turn.question, "What budget?");
        EXPECT_EQ(turn.gatedReason, c.reason);
        EXPECT_FALSE(turn.answer);
        EXPECT_FALSE(f.model.isAsking());
        f.model.whatDidIMiss();
        EXPECT_EQ(f.model.askTurns().last().question, "What did I miss?");
        EXPECT_EQ(f.model.askTurns().last().gatedReason, c.reason);
    }
    EXPECT_TRUE(f.record->systems.isEmpty());
    EXPECT_TRUE(f.record->cloudBodies.isEmpty());
}

TEST(MeetingCompanionAsk, ALocalAnswerSettlesItsOwnTurnAndNoTextIsAFailure)
{
    AskFixture f;
    f.live = "Me: the budget is forty\nThem: approved";
    f.model.ask("What budget?");
    ASSERT_EQ(f.model.askTurns().size(), 1);
    EXPECT_TRUE(f.model.isAsking());
    EXPECT_EQ(f.record->systems.last(), "S[Me: the budget is forty\nThem: approved]");
    EXPECT_EQ(f.record->users.last(), "U[pad notes|What budget?]");
    auto first = std::exchange(f.record->pending, {});

    // A second question while the first is pending has its own turn.
    f.live.clear();
    f.last = "Me: last meeting";
    f.model.ask("And before?");
    EXPECT_EQ(f.record->systems.last(), "S[Me: last meeting]");
    auto second = std::exchange(f.record->pending, {});
    second(std::nullopt);
    first(QString());
    const auto& turns = f.model.askTurns();
    ASSERT_EQ(turns.size(), 2);
    EXPECT_EQ(turns[0].answer, QString()); // an empty text is an answer
    EXPECT_FALSE(turns[0].failed);
    EXPECT_FALSE(turns[1].answer);
    EXPECT_TRUE(turns[1].failed);
    EXPECT_FALSE(turns[1].failureText);
    EXPECT_FALSE(f.model.isAsking());
}

TEST(MeetingCompanionAsk, TheRecapSendsTheLastTwelveTurnsAndNothingWithoutATranscript)
{
    AskFixture f;
    f.model.whatDidIMiss();
    EXPECT_TRUE(f.model.askTurns().isEmpty());
    EXPECT_TRUE(f.record->systems.isEmpty());

    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("%1: line %2").arg(i % 2 ? "Me" : "Them").arg(i);
    f.live = lines.join('\n');
    f.model.whatDidIMiss();
    ASSERT_EQ(f.model.askTurns().size(), 1);
    EXPECT_EQ(f.model.askTurns().last().question, "What did I miss?");
    const QString system = f.record->systems.last();
    EXPECT_FALSE(system.contains("line 18\n"));
    EXPECT_TRUE(system.contains("line 19"));
    EXPECT_TRUE(system.contains("line 30"));
    EXPECT_TRUE(f.record->users.last().contains("Summarize what was just discussed in the last few minutes"));
}

TEST(MeetingCompanionAsk, TheCloudFillsTheTurnWithCitationsOrItsFailureLine)
{
    AskFixture f;
    f.record->provider = "tollvane";
    f.live = "Me: the budget is forty\nThem: approved";
    f.starts = {3.0, 9.5};
    f.record->cloudReply = cloudAnswer({"t2", "t1", "t2"});
    f.model.ask("What budget?");
    ASSERT_EQ(f.record->cloudBodies.size(), 1);
    EXPECT_TRUE(f.record->systems.isEmpty());
    const MeetingCompanionModel::AskTurn answered = f.model.askTurns().last();
    EXPECT_EQ(answered.answer, "Forty");
    EXPECT_EQ(answered.citations, (QList<TollvaneCloudAsk::Citation> {{0, 3.0}, {1, 9.5}}));
    EXPECT_FALSE(f.model.isAsking());

    // No transcript at all: the recap fails with its line.
    f.live.clear();
    f.record->cloudBodies.clear();
    f.model.whatDidIMiss();
    const MeetingCompanionModel::AskTurn failed = f.model.askTurns().last();
    EXPECT_EQ(failed.question, "What did I miss?");
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.failureText, TollvaneCloudAsk::failureText(TollvaneCloudAsk::Failure::noTranscript));
    EXPECT_TRUE(f.record->cloudBodies.isEmpty());
}

void releaseAt(QListView* view, const QPointF& at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &release);
}

TEST(CompanionAskPane, TheEmptyStateGivesWayToTheThreadAndTheDotsWhileAnAnswerIsAwaited)
{
    AskFixture f;
    f.live = "Me: the budget is forty";
    CompanionAskPane pane(f.model);
    pane.resize(372, 500);
    pane.show();
    QStringList submitted;
    QObject::connect(&pane, &CompanionAskPane::submitAsk, [&](const QString& q) { submitted << q; });
    EXPECT_TRUE(pane.showsEmptyState());
    EXPECT_FALSE(pane.showsThinkingDots());
    pane.findChild<QPushButton*>(QStringLiteral("askSuggestion"))->click();
    EXPECT_EQ(submitted, QStringList {"Summarize the meeting so far in a few short bullets."});

    f.model.ask("What budget?");
    EXPECT_FALSE(pane.showsEmptyState());
    EXPECT_TRUE(pane.showsThinkingDots());
    EXPECT_TRUE(pane.threadView()->isVisible());
    std::exchange(f.record->pending, {})(QStringLiteral("Forty."));
    EXPECT_FALSE(pane.showsThinkingDots());
    EXPECT_EQ(pane.threadView()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), "Forty.");
}

TEST(CompanionAskPane, ACitationAsksForItsMomentAndCopyPutsTheAnswerOnThePasteboard)
{
    auto pasteboard = std::make_shared<MemoryPasteboard>();
    Pasteboard::setGeneral(pasteboard);
    AskFixture f;
    f.record->provider = "tollvane";
    f.live = "Me: the budget is forty\nThem: approved";
    f.starts = {3.0, 9.5};
    f.record->cloudReply = cloudAnswer({"t2"});
    CompanionAskPane pane(f.model);
    pane.resize(372, 500);
    pane.show();
    f.model.ask("What budget?");
    QListView* thread = pane.threadView();
    ASSERT_TRUE(test::waitFor([&] { return thread->visualRect(thread->model()->index(0, 0)).height() > 0; }, 5000));
    const QModelIndex row = thread->model()->index(0, 0);
    const QRect at = thread->visualRect(row);
    auto* delegate = static_cast<CompanionAskTurnDelegate*>(thread->itemDelegate());
    const CompanionAskTurnDelegate::Layout layout = delegate->layout(row, at.width());
    ASSERT_EQ(layout.citations.size(), 1);
    QList<double> jumps;
    QObject::connect(&pane, &CompanionAskPane::jumpTranscriptRequested, [&](double s) { jumps << s; });
    releaseAt(thread, layout.citations.first().center() + at.topLeft());
    EXPECT_EQ(jumps, QList<double> {9.5});
    releaseAt(thread, layout.copy.center() + at.topLeft());
    EXPECT_EQ(pasteboard->string(), QString("Forty"));
}

} // namespace
} // namespace tollvane
