// The rows of answers, plans, receipts and traces, driven through a real controller and the panel view: what a click
// reaches is read from the delegate's parts, and clicked as a user clicks, through the list's viewport.
#include "copilot/panel/CopilotPanelController.h"
#include "copilot/views/CopilotComposer.h"
#include "copilot/views/CopilotPanelView.h"
#include "copilot/views/CopilotTranscriptDelegate.h"
#include "copilot/views/CopilotTranscriptModel.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tollvane;
using Part = CopilotTranscriptDelegate::Part;

namespace {

bool putRowNote(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray rowNoteBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct RowTurn {
    CopilotAgentEngine::Request request;
    CopilotTurnContext context;
    CopilotPanelController::Done done;
};

struct RowHarness {
    std::vector<std::shared_ptr<RowTurn>> turns;
    double clock = 100;
    CopilotPanelController controller{[this](CopilotAgentEngine::Request r, CopilotTurnContext c, auto done) {
                                          turns.push_back(std::make_shared<RowTurn>(RowTurn{std::move(r), c, std::move(done)}));
                                          return c.cancellation;
                                      },
        [this] { return clock; }};
    CopilotPanelView view{controller, ColorScheme::light, true};
    QStringList opened;

    RowHarness()
    {
        CopilotNoteRouter router;
        const QSet<QString> notes{"Trips/Zürich.md", "Groceries.md"};
        router.isKnownNote = [notes](const QString& p) { return notes.contains(p); };
        router.uniqueNote = [](const QString& name) -> std::optional<QString> {
            if (name == u"Zürich")
                return QStringLiteral("Trips/Zürich.md");
            return std::nullopt;
        };
        router.open = [this](const QString& p) { opened.append(p); };
        view.setNoteRouter(router);
        view.resize(420, 900);
        view.show();
        controller.openPanel(std::nullopt);
    }
    RowTurn& last() { return *turns.back(); }
    int rowOf(const QString& id) const
    {
        for (int i = 0; i < view.transcriptModel()->rowCount(); ++i)
            if (view.transcriptModel()->turn(i)->id == id)
                return i;
        return -1;
    }
    int rowOfKind(CopilotSession::TurnKind kind, int nth = 0) const
    {
        for (int i = 0; i < view.transcriptModel()->rowCount(); ++i)
            if (view.transcriptModel()->turn(i)->kind == kind && nth-- == 0)
                return i;
        return -1;
    }
    QList<Part> parts(int row) const
    {
        QListView* list = view.transcript();
        list->doItemsLayout();
        const QModelIndex index = view.transcriptModel()->index(row);
        return view.transcriptDelegate()->parts(list->visualRect(index), index);
    }
    std::optional<Part> part(int row, const QString& object, const QString& text = {}) const
    {
        for (const Part& p : parts(row))
            if (p.object == object && (text.isEmpty() || p.text == text))
                return p;
        return std::nullopt;
    }
    void click(const QPointF& at)
    {
        QWidget* viewport = view.transcript()->viewport();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        }
    }
    void click(const std::optional<Part>& p)
    {
        ASSERT_TRUE(p);
        click(p->rect.center());
    }
};

} // namespace

TEST(CopilotAnswerRows, LinksAndChipsOpenTheirNoteAndCopyTakesTheMarkdown)
{
    RowHarness h;
    ASSERT_TRUE(h.controller.send(QStringLiteral("Where do we go?")));
    CopilotAgentProgressEvent read;
    read.kind = CopilotAgentProgressEvent::Kind::actionCompleted;
    read.event = {CopilotAgentEvent::Kind::readingNote, QStringLiteral("Zürich")};
    read.outcome = {CopilotAgentActionOutcome::Kind::done, 0};
    h.last().request.progress(read);
    const QString answer = QStringLiteral("# Trip\n- Go to [Zürich](Trips/Zürich)\n- See [the web](https://example.com) "
                                          "and [a file](file:///etc/passwd)\n");
    h.last().done(answer);
    const int row = h.rowOfKind(CopilotSession::TurnKind::assistant);
    ASSERT_GE(row, 0);

    // One link only: the web and file links are plain italic text with nothing to click.
    QList<Part> links;
    for (const Part& p : h.parts(row))
        if (p.object == u"copilotLink")
            links.append(p);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].text, QStringLiteral("Zürich"));
    EXPECT_EQ(links[0].value, QStringLiteral("tollvane-answer-note://n0"));
    h.click(links[0].rect.center());
    EXPECT_EQ(h.opened, QStringList{"Trips/Zürich.md"});

    // Clicking where the web link's text is opens nothing.
    h.opened.clear();
    const QList<Part> all = h.parts(row);
    const QRectF lines = all.first().rect;
    for (qreal y = lines.bottom() + 4; y < lines.bottom() + 60; y += 4)
        for (qreal x = 20; x < 300; x += 10)
            if (std::none_of(all.begin(), all.end(), [&](const Part& p) { return p.rect.contains(QPointF(x, y)); }))
                h.click(QPointF(x, y));
    EXPECT_TRUE(h.opened.isEmpty()) << h.opened.join(u',').toStdString();

    h.click(h.part(row, QStringLiteral("copilotCitation"), QStringLiteral("Zürich")));
    EXPECT_EQ(h.opened, QStringList{"Trips/Zürich.md"});
    EXPECT_EQ(h.part(row, QStringLiteral("copilotCitation"))->help, QStringLiteral("Open Zürich"));

    h.click(h.part(row, QStringLiteral("copilotCopy"), QStringLiteral("Copy")));
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), answer);
    EXPECT_EQ(copied->formats(), QStringList{"text/plain"});
    EXPECT_TRUE(h.part(row, QStringLiteral("copilotCopy"), QStringLiteral("Copied")));
    EXPECT_TRUE(test::waitFor([&] { return h.part(row, QStringLiteral("copilotCopy"), QStringLiteral("Copy")).has_value(); },
        5000));
}

TEST(CopilotAnswerRows, OnlyTheWaitingPlanTakesItsChoices)
{
    RowHarness h;
    const AgentWritePlan plan{{{QStringLiteral("Create"), QStringLiteral("A.md")}, {QStringLiteral("Edit"), QStringLiteral("B.md")}}};
    // The first reply asks, is answered by typing, and plans; the plan is cancelled and the reply ends.
    ASSERT_TRUE(h.controller.send(QStringLiteral("Tidy up")));
    std::optional<QString> asked;
    h.last().context.askUser(AgentUserQuestion(QStringLiteral("Which folder?"), {QStringLiteral("Inbox"), QStringLiteral("Trips")}),
        [&](auto a) { asked = a; });
    const int question = h.rowOfKind(CopilotSession::TurnKind::question);
    EXPECT_TRUE(h.part(question, QStringLiteral("copilotChoice"), QStringLiteral("Inbox"))->enabled);
    ASSERT_TRUE(h.controller.send(QStringLiteral("Trips")));
    EXPECT_EQ(asked, QStringLiteral("Trips"));
    std::optional<QString> first;
    h.last().context.approvePlan(plan, [&](auto a) { first = a; });
    EXPECT_FALSE(h.part(question, QStringLiteral("copilotChoice"), QStringLiteral("Inbox"))->enabled);
    const int plan1 = h.rowOfKind(CopilotSession::TurnKind::plan);
    EXPECT_TRUE(h.part(plan1, QStringLiteral("copilotChoice"), QStringLiteral("Approve"))->enabled);
    h.click(h.part(plan1, QStringLiteral("copilotChoice"), QStringLiteral("Cancel")));
    EXPECT_EQ(first, QStringLiteral("tollvane.plan.cancelled"));
    h.last().done(QStringLiteral("Left as it was."));

    // The second reply plans again: the first plan's Approve and the old question's options are spent.
    ASSERT_TRUE(h.controller.send(QStringLiteral("Do it after all")));
    std::optional<QString> second;
    h.last().context.approvePlan(plan, [&](auto a) { second = a; });
    const int plan2 = h.rowOfKind(CopilotSession::TurnKind::plan, 1);
    ASSERT_GT(plan2, 0);
    const std::optional<Part> stale = h.part(h.rowOfKind(CopilotSession::TurnKind::plan), QStringLiteral("copilotChoice"),
        QStringLiteral("Approve"));
    EXPECT_FALSE(stale->enabled);
    h.click(stale);
    h.click(h.part(question, QStringLiteral("copilotChoice"), QStringLiteral("Inbox")));
    EXPECT_FALSE(second);
    EXPECT_TRUE(h.controller.isAwaitingInput());
    h.view.composer()->setSeed(QStringLiteral("half typed"));
    h.click(h.part(plan2, QStringLiteral("copilotChoice"), QStringLiteral("Approve")));
    EXPECT_EQ(second, QStringLiteral("tollvane.plan.approved"));
    EXPECT_EQ(h.view.composer()->draft(), QString());
    EXPECT_FALSE(h.part(plan2, QStringLiteral("copilotChoice"), QStringLiteral("Approve"))->enabled);

    // The steps fill in as the writes land.
    CopilotAgentProgressEvent wrote;
    wrote.kind = CopilotAgentProgressEvent::Kind::wrote;
    wrote.receipt = QStringLiteral("Created A");
    wrote.undoID = QStringLiteral("u1");
    h.last().request.progress(wrote);
    QStringList states;
    for (const Part& p : h.parts(h.rowOf(h.view.transcriptModel()->turn(plan2)->id)))
        if (p.object == u"copilotPlanStep")
            states << p.text + u'|' + p.state;
    EXPECT_EQ(states, (QStringList{"1. Create: A.md|done", "2. Edit: B.md|"}));
}

TEST(CopilotAnswerRows, UndoFollowsTheNoteAndItsLaterWrites)
{
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    ASSERT_TRUE(putRowNote(vault + QStringLiteral("/Trip.md"), QByteArray("after one\n")));
    RowHarness h;
    h.controller.writes = std::make_shared<AgentWriteController>();
    h.controller.writes->setVaultRoot(vault);
    const auto record = [&](const QString& id, const QByteArray& before, const QByteArray& after, double at) {
        AgentWriteRecord r;
        r.id = id;
        r.relativePath = QStringLiteral("Trip.md");
        r.displayName = QStringLiteral("Trip");
        r.kind = AgentWriteRecord::Kind::edited;
        r.at = at;
        r.undo = AgentWriteRecord::Undo::restoreBytes(before);
        r.writtenDigest = AgentWriteRecord::digest(after);
        h.controller.writes->append(r);
    };
    ASSERT_TRUE(h.controller.send(QStringLiteral("Edit the trip")));
    for (const auto& [id, text] : {std::pair{"w1", "Edited Trip"}, std::pair{"w2", "Edited Trip again"}}) {
        CopilotAgentProgressEvent wrote;
        wrote.kind = CopilotAgentProgressEvent::Kind::wrote;
        wrote.receipt = QString::fromLatin1(text);
        wrote.undoID = QString::fromLatin1(id);
        wrote.preview = AgentEditPreview{QStringLiteral("before"), QStringLiteral("after")};
        h.last().request.progress(wrote);
    }
    h.last().done(QStringLiteral("Done."));
    record(QStringLiteral("w1"), "original\n", "after one\n", 1);
    const int first = h.rowOfKind(CopilotSession::TurnKind::writeReceipt);
    const int second = h.rowOfKind(CopilotSession::TurnKind::writeReceipt, 1);
    const auto undo = [&](int row) { return *h.part(row, QStringLiteral("copilotUndo")); };
    EXPECT_TRUE(h.part(first, QStringLiteral("copilotPreview")));

    // The user edited the note since the write: Undo says so instead of offering what it would refuse, and its row
    // is drawn again as soon as the notes change, not when the pointer comes by.
    QSignalSpy redrawn(h.view.transcriptModel(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(putRowNote(vault + QStringLiteral("/Trip.md"), QByteArray("the user's edit\n")));
    h.controller.notesChanged();
    ASSERT_FALSE(redrawn.isEmpty());
    EXPECT_LE(redrawn.last().at(0).value<QModelIndex>().row(), first);
    EXPECT_GE(redrawn.last().at(1).value<QModelIndex>().row(), first);
    EXPECT_FALSE(undo(first).enabled);
    EXPECT_EQ(undo(first).help, QStringLiteral("This note changed again after this, so this cannot be undone."));
    ASSERT_TRUE(putRowNote(vault + QStringLiteral("/Trip.md"), QByteArray("after one\n")));
    EXPECT_TRUE(undo(first).enabled);
    EXPECT_EQ(undo(first).help, QStringLiteral("Undo"));

    // A second write to the note supersedes the first until it is itself undone.
    record(QStringLiteral("w2"), "after one\n", "after two\n", 2);
    ASSERT_TRUE(putRowNote(vault + QStringLiteral("/Trip.md"), QByteArray("after two\n")));
    EXPECT_FALSE(undo(first).enabled);
    h.click(undo(second));
    EXPECT_EQ(rowNoteBytes(vault + QStringLiteral("/Trip.md")), QByteArray("after one\n"));
    EXPECT_EQ(undo(second).help, QStringLiteral("Undone"));
    EXPECT_FALSE(undo(second).enabled);
    // The receipt says it was undone, and no longer shows the change as if it stood.
    const QModelIndex undoneRow = h.view.transcriptModel()->index(second);
    EXPECT_EQ(undoneRow.data(CopilotTranscriptModel::textRole).toString(), QStringLiteral("Undone: Edited Trip again"));
    EXPECT_FALSE(h.part(second, QStringLiteral("copilotPreview")));
    EXPECT_TRUE(h.part(first, QStringLiteral("copilotPreview")));
    EXPECT_TRUE(undo(first).enabled);
    h.click(undo(first));
    EXPECT_EQ(rowNoteBytes(vault + QStringLiteral("/Trip.md")), QByteArray("original\n"));
    EXPECT_EQ(undo(first).text, QStringLiteral("Undo"));

    // Without a write controller (the next launch) every receipt has expired, but an undone one stays undone.
    h.controller.writes.reset();
    h.controller.notesChanged();
    EXPECT_EQ(undo(first).help, QStringLiteral("Undone"));
    EXPECT_EQ(undo(second).help, QStringLiteral("Undone"));
    EXPECT_FALSE(h.part(second, QStringLiteral("copilotPreview")));
}

TEST(CopilotAnswerRows, TheTraceOpensToWhatTheAgentDidWithoutTheWait)
{
    RowHarness h;
    ASSERT_TRUE(h.controller.send(QStringLiteral("Find Zürich")));
    CopilotAgentProgressEvent search;
    search.event = {CopilotAgentEvent::Kind::searchingNotesFor, QStringLiteral("Zürich")};
    h.clock = 101;
    h.last().request.progress(search);
    search.kind = CopilotAgentProgressEvent::Kind::actionCompleted;
    search.outcome = {CopilotAgentActionOutcome::Kind::items, 1};
    h.clock = 104;
    h.last().request.progress(search);
    h.clock = 105;
    h.last().context.askUser(AgentUserQuestion(QStringLiteral("Which one?"), {}), [](auto) {});
    h.clock = 165;
    ASSERT_TRUE(h.controller.send(QStringLiteral("The first")));
    h.clock = 108 + 60;
    h.last().done(QStringLiteral("Found it."));
    const int trace = h.rowOfKind(CopilotSession::TurnKind::trace);
    ASSERT_GE(trace, 0);
    const Part toggle = *h.part(trace, QStringLiteral("copilotTraceToggle"));
    EXPECT_EQ(toggle.text, QStringLiteral("Worked for 8 seconds"));
    EXPECT_EQ(toggle.help, QStringLiteral("Show what the agent did"));
    EXPECT_FALSE(h.part(trace, QStringLiteral("copilotTraceLine")));
    const int closedHeight = h.view.transcript()->visualRect(h.view.transcriptModel()->index(trace)).height();
    h.click(toggle.rect.center());
    QStringList lines;
    for (const Part& p : h.parts(trace))
        if (p.object == u"copilotTraceLine")
            lines << p.text;
    EXPECT_EQ(lines, (QStringList{"Thinking", "Searching notes for Zürich 1 result", "Thinking"}));
    EXPECT_GT(h.view.transcript()->visualRect(h.view.transcriptModel()->index(trace)).height(), closedHeight);
    h.click(h.part(trace, QStringLiteral("copilotTraceToggle"))->rect.center());
    EXPECT_FALSE(h.part(trace, QStringLiteral("copilotTraceLine")));
}

// Once the answer streams, its row shows the words alone: no status line with a spinner under them, as none shows
// while the agent waits for the user.
TEST(CopilotAnswerRows, AStreamingAnswerDropsTheStatusLine)
{
    RowHarness h;
    ASSERT_TRUE(h.controller.send(QStringLiteral("What is the budget?")));
    h.last().request.progress({CopilotAgentProgressEvent::Kind::actionStarted,
        {CopilotAgentEvent::Kind::readingNote, QStringLiteral("Budget")}});
    // The row's height without the space above it, which changes with the row above.
    const auto height = [&] {
        const QModelIndex index = h.view.transcriptModel()->index(h.rowOfKind(CopilotSession::TurnKind::assistant));
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, h.view.transcript()->viewport()->width(), 0);
        return h.view.transcriptDelegate()->sizeHint(option, index).height()
            - index.data(CopilotTranscriptModel::gapRole).toInt();
    };
    const int statusOnly = height();
    h.last().request.partialAnswer(QStringLiteral("The budget is"));
    const int streaming = height();
    h.last().context.askUser(AgentUserQuestion(QStringLiteral("Which year?"), {}), [](auto) {});
    EXPECT_EQ(streaming, height()) << "a status line stands under the streaming words";
    EXPECT_GT(statusOnly, 0);
}

// A reply that broke off keeps its words with a Retry beside Copy, as a failed reply has; Retry asks the same question
// again in its place. A plan whose steps name one note is headed so.
TEST(CopilotAnswerRows, ABrokenOffAnswerOffersRetryAndAOneNotePlanSaysSo)
{
    RowHarness h;
    ASSERT_TRUE(h.controller.send(QStringLiteral("How do we travel?")));
    h.last().request.partialAnswer(QStringLiteral("We take the night"));
    QCoreApplication::processEvents();
    h.last().done(std::nullopt);
    const int row = h.rowOfKind(CopilotSession::TurnKind::assistant);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(h.part(row, QStringLiteral("copilotCopy")));
    const std::optional<Part> retry = h.part(row, QStringLiteral("copilotRetry"));
    ASSERT_TRUE(retry);
    EXPECT_TRUE(retry->enabled);
    h.click(retry);
    ASSERT_EQ(h.turns.size(), 2u);
    EXPECT_EQ(h.last().request.prompt, QStringLiteral("How do we travel?"));
    h.last().done(QStringLiteral("By the night train."));
    QStringList texts;
    for (const CopilotSession::Turn& t : h.controller.session().turns)
        texts << t.text;
    EXPECT_EQ(texts, (QStringList {QStringLiteral("How do we travel?"), QStringLiteral("By the night train.")}));

    struct Case {
        QList<AgentWritePlanStep> steps;
        const char* headline;
    };
    const Case cases[] = {
        {{{QStringLiteral("Append the budget"), QStringLiteral("Budget.md")}}, "This will change one note"},
        {{{QStringLiteral("Append"), QStringLiteral("Budget.md")}, {QStringLiteral("Tag"), QStringLiteral("Budget")}},
            "This will change one note"},
        {{{QStringLiteral("Edit"), QStringLiteral("A.md")}, {QStringLiteral("Edit"), QStringLiteral("B.md")}},
            "This will change more than one note"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(h.controller.send(QStringLiteral("Change it")));
        h.last().context.approvePlan(AgentWritePlan {c.steps}, [](auto) {});
        const int plan = h.rowOf(h.controller.session().currentTurnID.value_or(QString()) + QStringLiteral(".plan"));
        ASSERT_GE(plan, 0);
        EXPECT_TRUE(h.view.transcriptModel()->index(plan).data(CopilotTranscriptModel::textRole).toString().startsWith(
            QLatin1String(c.headline)))
            << c.headline;
        h.controller.stop();
        h.last().done(std::nullopt);
    }
}
