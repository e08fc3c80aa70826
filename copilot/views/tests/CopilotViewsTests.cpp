#include "copilot/panel/CopilotPanelController.h"
#include "copilot/views/CopilotBottomBar.h"
#include "copilot/views/CopilotComposer.h"
#include "copilot/views/CopilotPanelView.h"
#include "copilot/views/CopilotTranscriptModel.h"
#include "semantic/EmbeddingEngine.h"
#include "semantic/EmbeddingModelDownload.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QClipboard>
#include <QShortcut>
#include <QTest>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

struct Turn {
    CopilotAgentEngine::Request request;
    CopilotTurnContext context;
    CopilotPanelController::Done done;
};

struct ViewHarness {
    std::vector<std::shared_ptr<Turn>> turns;
    CopilotPanelController controller{[this](CopilotAgentEngine::Request r, CopilotTurnContext c, auto done) {
        auto turn = std::make_shared<Turn>(Turn{std::move(r), c, std::move(done)});
        turns.push_back(turn);
        return c.cancellation;
    }};
};

void press(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(w, &down);
}

// Shows the panel and tabs from its composer into the transcript; the transcript, or none when Tab did not get there.
QListView* tabIntoTranscript(CopilotPanelView& panel)
{
    panel.show();
    QApplication::setActiveWindow(&panel);
    if (!QTest::qWaitForWindowActive(&panel))
        return nullptr;
    QApplication::processEvents();
    panel.composer()->field()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    return QApplication::focusWidget() == panel.transcript() ? panel.transcript() : nullptr;
}

// What Ctrl+C in the transcript puts on the clipboard.
QString copiedFrom(QListView* transcript)
{
    QTest::keyClick(transcript, Qt::Key_C, Qt::ControlModifier);
    return QGuiApplication::clipboard()->text();
}

} // namespace

TEST(CopilotComposer, ModesFollowTheReply)
{
    ViewHarness h;
    CopilotComposer composer(h.controller, ColorScheme::light);
    using C = CopilotComposer::Control;
    struct Row {
        const char* state;
        C control;
        bool enabled;
        const char* placeholder;
    };
    std::vector<Row> seen;
    const auto look = [&](const char* state) {
        seen.push_back({state, composer.control(), composer.controlEnabled(), nullptr});
        return composer.placeholder();
    };
    EXPECT_EQ(look("new chat"), QStringLiteral("Ask anything about your notes"));
    composer.setSeed(QStringLiteral("Hello"));
    look("typed");
    press(composer.field(), Qt::Key_Return);
    EXPECT_EQ(composer.draft(), QString());
    EXPECT_EQ(look("streaming"), QStringLiteral("Reply"));
    std::optional<QString> answered;
    h.turns.back()->context.askUser(AgentUserQuestion(QStringLiteral("Which?"), {}), [&](auto a) { answered = a; });
    EXPECT_EQ(look("asked"), QStringLiteral("Type your answer"));
    composer.setSeed(QStringLiteral("That one"));
    look("answer typed");
    press(composer.field(), Qt::Key_Return);
    EXPECT_EQ(answered, QStringLiteral("That one"));
    h.controller.stop();
    look("stopping");

    // While the agent waits with nothing typed, the button stops the turn.
    const std::vector<std::pair<C, bool>> expected{{C::send, false}, {C::send, true}, {C::stop, true},
        {C::stop, true}, {C::send, true}, {C::stop, false}};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].control, expected[i].first) << seen[i].state;
        EXPECT_EQ(seen[i].enabled, expected[i].second) << seen[i].state;
    }
}

TEST(CopilotComposer, ShiftReturnAddsALineAndARefusedPromptComesBack)
{
    ViewHarness h;
    h.controller.sendGate = [] { return CopilotSendGate::Verdict::surfaceOff; };
    CopilotComposer composer(h.controller, ColorScheme::dark);
    composer.setSeed(QStringLiteral("first"));
    QTextCursor start = composer.field()->textCursor();
    start.movePosition(QTextCursor::Start);
    composer.field()->setTextCursor(start);
    press(composer.field(), Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(composer.draft(), QStringLiteral("first\n"));
    composer.field()->insertPlainText(QStringLiteral("x"));
    composer.setSeed(QStringLiteral("What did we decide in Zürich?"));
    press(composer.field(), Qt::Key_Return);
    EXPECT_EQ(composer.draft(), QStringLiteral("What did we decide in Zürich?"));
    EXPECT_TRUE(h.turns.empty());
    EXPECT_TRUE(h.controller.session().turns.isEmpty());
}

// The composer's chip names the page a question takes along; one whose file lies outside the vault behind a link
// does not go along, and the chip says it is left out rather than attached.
TEST(CopilotComposer, TheChipSaysAPageBehindALinkIsLeftOut)
{
    ViewHarness h;
    CopilotComposer composer(h.controller, ColorScheme::light);
    const CopilotPageContext inside {QStringLiteral("Trips/Zürich.md"), QStringLiteral("Zürich"), QString()};
    const CopilotPageContext outside {QStringLiteral("escape-link.md"), QStringLiteral("escape-link"), QString()};
    h.controller.isPageInVault = [&](const CopilotPageContext& page) { return page.relativePath != outside.relativePath; };
    h.controller.openPanel(inside);
    EXPECT_EQ(composer.contextChip()->text(), QStringLiteral("▤ Trips/Zürich.md"));
    EXPECT_EQ(composer.contextChip()->toolTip(), QStringLiteral("This note is attached to the conversation"));
    h.controller.openPanel(outside);
    EXPECT_EQ(composer.contextChip()->text(), QStringLiteral("▤ Left out: escape-link.md"));
    EXPECT_TRUE(composer.contextChip()->toolTip().contains(QStringLiteral("outside the vault")));
}

// A sealed note's chip names the note as the tools do, not its ".mdlock" file.
TEST(CopilotComposer, TheChipNamesASealedNoteByItsPlainPath)
{
    ViewHarness h;
    CopilotComposer composer(h.controller, ColorScheme::light);
    h.controller.isPageInVault = [](const CopilotPageContext&) { return true; };
    h.controller.openPanel(CopilotPageContext {QStringLiteral("Trips/Zürich.mdlock"), QStringLiteral("Zürich"), QString()});
    EXPECT_EQ(composer.contextChip()->text(), QStringLiteral("▤ Trips/Zürich.md"));
}

TEST(CopilotPanelView, ShowsModelTextAndNamesAsPlainText)
{
    ViewHarness h;
    const QString markup = QStringLiteral("<img src=x><b>Plans</b>");
    h.controller.isPageInVault = [](const CopilotPageContext&) { return true; }; // the note is the vault's own
    CopilotPanelView view(h.controller, ColorScheme::light, false, [] {});
    h.controller.openPanel(CopilotPageContext{markup + QStringLiteral(".md"), markup, QString()});
    ASSERT_TRUE(h.controller.send(markup));
    EXPECT_EQ(view.title()->accessibleName(), markup);
    QList<QLabel*> labels = view.findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (QLabel* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_EQ(view.composer()->contextChip()->text(), QStringLiteral("▤ ") + markup + QStringLiteral(".md"));
    EXPECT_EQ(view.statusChip()->text(), QStringLiteral("Thinking"));
    // The transcript's rows give their text as it is.
    EXPECT_EQ(view.transcriptModel()->index(0).data().toString(), markup);
}

TEST(CopilotPanelView, NewChatIsRefusedWhileAReplyRunsAndEscapeStopsIt)
{
    ViewHarness h;
    CopilotPanelView view(h.controller, ColorScheme::dark, false);
    view.resize(420, 600);
    view.show();
    h.controller.openPanel(std::nullopt);
    EXPECT_TRUE(view.emptyState()->isVisible());
    // A suggestion fills the composer and sends nothing.
    view.findChild<QPushButton*>(QStringLiteral("copilotChip_summarize"))->click();
    EXPECT_EQ(view.composer()->draft(), QStringLiteral("Summarize this note in a few bullet points."));
    EXPECT_TRUE(h.turns.empty());
    view.composer()->submit();
    ASSERT_EQ(h.turns.size(), 1u);
    EXPECT_TRUE(view.transcript()->isVisible());
    const QString id = h.controller.session().id;
    view.newChatButton()->click();
    EXPECT_EQ(h.controller.session().id, id);
    EXPECT_TRUE(view.refusalHint()->isVisible());
    EXPECT_EQ(view.newChatButton()->toolTip(), QStringLiteral("You can start a new chat once this reply lands."));

    CopilotPanelState minimized = h.controller.panel();
    minimized.minimize();
    h.controller.setPanel(minimized);
    press(&view, Qt::Key_Escape);
    EXPECT_FALSE(h.controller.session().isStopping);
    h.controller.openPanel(std::nullopt);
    press(&view, Qt::Key_Escape);
    EXPECT_TRUE(h.controller.session().isStopping);
    EXPECT_TRUE(h.turns[0]->context.cancellation->isCancelled());
}

TEST(CopilotBottomBar, OpensThePanelWithThePageOfTheClick)
{
    ViewHarness h;
    std::optional<CopilotPageContext> page;
    CopilotBottomBar bar(h.controller, [&] { return page; }, ColorScheme::light);
    EXPECT_FALSE(bar.isHighlighted());
    bar.launcher()->click();
    EXPECT_TRUE(h.controller.panel().isVisible());
    EXPECT_FALSE(h.controller.capturedContext());
    EXPECT_TRUE(bar.isHighlighted());
    page = CopilotPageContext{QStringLiteral("Trips/Zürich.md"), QStringLiteral("Zürich"), QString()};
    bar.launcher()->click();
    EXPECT_EQ(h.controller.capturedContext(), page);
    h.controller.close();
    EXPECT_FALSE(bar.isHighlighted());
}

TEST(CopilotTranscriptModel, GapsChangeWithTheSide)
{
    using K = CopilotSession::TurnKind;
    QList<CopilotSession::Turn> turns;
    for (K kind : {K::user, K::user, K::assistant, K::trace, K::contextEvent, K::user})
        turns.append(CopilotSession::Turn{QString::number(turns.size()), kind});
    QList<int> gaps;
    for (int i = 0; i < turns.size(); ++i)
        gaps << CopilotTranscriptModel::gapAbove(turns, i);
    EXPECT_EQ(gaps, (QList<int>{0, 7, 14, 7, 7, 14}));
}

// The empty state's hint about the embedding model follows an install made while the panel stands.
TEST(CopilotPanelView, TheMeaningHintFollowsAnInstallInTheSameLaunch)
{
    const QString model = QDir(QDir::tempPath()).filePath(QStringLiteral("tollvane-hint-%1.gguf").arg(QCoreApplication::applicationPid()));
    QFile::remove(model);
    EmbeddingModelResolution::setTestModel(model);
    ViewHarness h;
    CopilotPanelView panel(h.controller, ColorScheme::light, false);
    QLabel* hint = panel.findChild<QLabel*>(QStringLiteral("copilotMeaningHint"));
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisibleTo(&panel));
    QFile file(model);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("model");
    file.close();
    emit EmbeddingModelOffer::shared().changed();
    EXPECT_FALSE(hint->isVisibleTo(&panel));
    EmbeddingModelResolution::setTestModel({});
    QFile::remove(model);
}

// The transcript takes the keyboard by Tab, with the caret at the start of the latest answer; Shift steps by
// character, Ctrl+Shift by word, Shift+End to the line's end, Shift+Down a line on, Ctrl+Shift+End to the row's end;
// Ctrl+C copies what is selected, and every selection is offered as the primary selection.
TEST(CopilotPanelView, TheTranscriptIsSelectedFromTheKeyboard)
{
    ViewHarness h;
    CopilotPanelView panel(h.controller, ColorScheme::light, true);
    panel.resize(420, 700);
    ASSERT_TRUE(h.controller.send(QStringLiteral("How do we travel?")));
    h.turns.back()->done(QStringLiteral("We take the night train.\n\nThen a bus to the lake."));
    QListView* transcript = tabIntoTranscript(panel);
    ASSERT_TRUE(transcript) << "Tab from the field did not reach the transcript";
    const auto copied = [&] { return copiedFrom(transcript); };
    QTest::keyClick(transcript, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(transcript, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(copied(), QStringLiteral("We"));
    QTest::keyClick(transcript, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(transcript, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(copied(), QStringLiteral("We take "));
    QTest::keyClick(transcript, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(copied(), QStringLiteral("We take the night train."));
    QTest::keyClick(transcript, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_TRUE(copied().startsWith(QStringLiteral("We take the night train.\nThen a bus to the")))
        << copied().toStdString();
    QTest::keyClick(transcript, Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(transcript, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(copied(), QStringLiteral("We take the night train.\nThen a bus to the lake."));
    // The primary selection is X11's: the road checks it on a real display.
    if (QGuiApplication::clipboard()->supportsSelection()) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection),
            QStringLiteral("We take the night train.\nThen a bus to the lake."));
    }
}

// From the answer Tab entered, Up and Down carry the caret to the other rows with text, a receipt and a plan among
// them, where the same keys select; Ctrl+A takes the whole row and offers it as the primary selection too.
TEST(CopilotPanelView, EveryRowIsReachedFromTheKeyboard)
{
    ViewHarness h;
    CopilotPanelView panel(h.controller, ColorScheme::light, true);
    panel.resize(420, 900);
    ASSERT_TRUE(h.controller.send(QStringLiteral("Add cheese")));
    h.turns.back()->context.approvePlan(
        AgentWritePlan {{{QStringLiteral("Add cheese"), QStringLiteral("Groceries.md")}}}, [](auto) {});
    ASSERT_TRUE(h.controller.send(QStringLiteral("Approve")));
    CopilotAgentProgressEvent wrote;
    wrote.kind = CopilotAgentProgressEvent::Kind::wrote;
    wrote.receipt = QStringLiteral("Appended to Groceries");
    wrote.undoID = QStringLiteral("u1");
    h.turns.back()->request.progress(wrote);
    h.turns.back()->done(QStringLiteral("Added the cheese."));
    QListView* transcript = tabIntoTranscript(panel);
    ASSERT_TRUE(transcript) << "Tab from the field did not reach the transcript";
    const auto copied = [&] { return copiedFrom(transcript); };
    QTest::keyClick(transcript, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(copied(), QStringLiteral("Added the cheese."));
    QTest::keyClick(transcript, Qt::Key_Up);
    QTest::keyClick(transcript, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(copied(), QStringLiteral("Appended to Groceries"));
    QTest::keyClick(transcript, Qt::Key_Up);
    QTest::keyClick(transcript, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(copied(), QStringLiteral("Approve")) << "the answer to the plan";
    QTest::keyClick(transcript, Qt::Key_Up);
    QTest::keyClick(transcript, Qt::Key_A, Qt::ControlModifier);
    const QString plan = copied();
    EXPECT_TRUE(plan.startsWith(QStringLiteral("This will change one note"))) << plan.toStdString();
    EXPECT_TRUE(plan.contains(QStringLiteral("1. Add cheese: Groceries.md"))) << plan.toStdString();
    if (QGuiApplication::clipboard()->supportsSelection()) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), plan);
    }
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(transcript, Qt::Key_Down);
    QTest::keyClick(transcript, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(copied(), QStringLiteral("Added the cheese."));
}

// Beside the content, the chat's title keeps room for its first words: the status chip shows beside it where there
// is room, and gives way where there is not (the transcript's own status line still says what runs).
TEST(CopilotPanelView, TheTitleKeepsItsWordsBesideTheStatusChip)
{
    ViewHarness h;
    CopilotPanelView panel(h.controller, ColorScheme::light, false, [] {});
    panel.resize(320, 600);
    panel.show();
    ASSERT_TRUE(h.controller.send(QStringLiteral("What did we decide about the trip to Zürich?")));
    h.turns.back()->context.askUser(AgentUserQuestion(QStringLiteral("Which trip?"), {}), [](auto) {});
    for (const int width : {320, 520}) {
        panel.resize(width, 600);
        test::waitFor([&] { return panel.title()->width() > 0; }, 1000);
        QApplication::processEvents();
        EXPECT_TRUE(panel.title()->text().startsWith(QStringLiteral("What did")))
            << width << ": " << panel.title()->text().toStdString() << " in " << panel.title()->width() << " px";
        EXPECT_EQ(panel.statusChip()->isVisible(), width > 320) << width;
    }
}

// While a plan waits, Escape stops the turn from wherever the panel's keyboard is (the field or the transcript),
// though the window around it has an Escape of its own.
TEST(CopilotPanelView, EscapeStopsATurnWhosePlanWaits)
{
    for (const bool fromTranscript : {false, true}) {
        ViewHarness h;
        QWidget window;
        int windowEscapes = 0;
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
        QObject::connect(escape, &QShortcut::activated, [&] { ++windowEscapes; });
        auto* view = new CopilotPanelView(h.controller, ColorScheme::light, false, {}, &window);
        window.resize(420, 600);
        view->resize(420, 600);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        h.controller.openPanel(std::nullopt);
        ASSERT_TRUE(h.controller.send(QStringLiteral("Tidy my notes")));
        h.turns.back()->context.approvePlan(AgentWritePlan{{{QStringLiteral("Move"), QStringLiteral("A.md")}}}, [](auto) {});
        ASSERT_TRUE(h.controller.isAwaitingInput());
        QWidget* target = fromTranscript ? static_cast<QWidget*>(view->transcript()) : view->composer()->field();
        target->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(h.controller.session().isStopping) << fromTranscript;
        EXPECT_EQ(windowEscapes, 0) << fromTranscript;
        // With nothing to stop, Escape is the window's again.
        h.turns.back()->done(std::nullopt);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(windowEscapes, 1) << fromTranscript;
    }
}

// Empty in a narrow panel, the field is as tall as its placeholder wrapped at its width, so no line of it is cut;
// wide, one line.
// In a narrow panel (its width fixed, as the window fixes it) the model chip stays whole; the context chip gives
// way, cut in its middle, inside the composer.
TEST(CopilotComposer, TheModelChipStaysWholeBesideALongNoteName)
{
    ViewHarness h;
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* composer = new CopilotComposer(h.controller, ColorScheme::light, &panel);
    column->addWidget(composer);
    h.controller.isPageInVault = [](const CopilotPageContext&) { return true; };
    h.controller.openPanel(CopilotPageContext {QStringLiteral("Projects/Quarterly planning/Marketing plan for the spring launch.md"),
        QStringLiteral("Marketing plan for the spring launch"), QString()});
    for (const int width : {900, 320, 300}) {
        SCOPED_TRACE(width);
        panel.setFixedWidth(width);
        panel.show();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
        QToolButton* model = composer->modelChip();
        QLabel* context = composer->contextChip();
        EXPECT_GE(model->width(), model->sizeHint().width()) << model->text().toStdString();
        EXPECT_LE(context->geometry().right(), composer->width() - 1);
        EXPECT_GE(context->x(), model->geometry().right());
        // Cut in its middle only where it has to be.
        EXPECT_EQ(context->text().contains(QStringLiteral("…")), width < 900) << context->text().toStdString();
        EXPECT_LE(context->fontMetrics().horizontalAdvance(context->text()), context->contentsRect().width());
        EXPECT_EQ(context->accessibleName(), QStringLiteral("This note is attached to the conversation: Projects/"
                                                            "Quarterly planning/Marketing plan for the spring launch.md"));
    }
}

TEST(CopilotComposer, ANarrowFieldShowsItsPlaceholderWhole)
{
    ViewHarness h;
    CopilotComposer composer(h.controller, ColorScheme::light);
    QPlainTextEdit* field = composer.field();
    const QFontMetrics metrics(field->font());
    for (const int width : {600, 220}) {
        SCOPED_TRACE(width);
        composer.resize(width, 200);
        composer.show();
        QApplication::processEvents();
        const int margin = int(field->document()->documentMargin());
        const QRect room(0, 0, field->viewport()->width() - 2 * margin, 1 << 16);
        const int needed = metrics.boundingRect(room, Qt::TextWordWrap, field->placeholderText()).height();
        EXPECT_GE(field->viewport()->height() - 2 * margin, needed) << field->placeholderText().toStdString();
        if (width == 600) {
            EXPECT_LT(needed, 2 * metrics.lineSpacing()) << "one line";
        }
    }
}

// A transcript that follows its end stays there when its last row is laid out taller after it came: in a narrow
// panel with a long chat, a plan's choices are in view without scrolling.
TEST(CopilotPanelView, APlanAtTheEndOfALongChatIsInView)
{
    ViewHarness h;
    CopilotPanelView panel(h.controller, ColorScheme::light, false, [] {});
    panel.resize(320, 420);
    panel.show();
    const auto settle = [] {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(h.controller.send(QStringLiteral("Question %1").arg(i)));
        h.turns.back()->done(
            QStringLiteral("An answer long enough to wrap over several lines in a narrow panel, number %1.").arg(i));
        settle();
    }
    ASSERT_TRUE(h.controller.send(QStringLiteral("Add milk")));
    h.turns.back()->context.approvePlan(
        AgentWritePlan {{{QStringLiteral("add milk"), QStringLiteral("Groceries.md")}}}, [](auto) {});
    settle();
    const QScrollBar* bar = panel.transcript()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the chat is longer than the panel";
    EXPECT_EQ(bar->value(), bar->maximum());
}
