#include "tasks/ActionItemCreateModel.h"
#include "tasks/ActionItemsCopy.h"
#include "tasks/tests/SourcedTaskFixture.h"
#include "tasks/views/ActionItemCreateDialogView.h"
#include "tasks/views/ActionItemCreateNotices.h"
#include "tasks/views/ActionItemCreateOverlay.h"
#include "tasks/views/ActionItemReviewOverlay.h"
#include "tasks/views/TaskCardPieces.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QPushButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QTimeZone kOverlayZone("Europe/Berlin");
const QDateTime kOverlayToday(QDate(2025, 3, 14), QTime(10, 0), kOverlayZone);

struct CreateHarness {
    QStringList written;
    ActionItemCreateModel model {[this](const QStringList& lines, std::function<void(bool)> done) {
        written += lines;
        done(true);
    }};
    QWidget window;
    ActionItemCreateOverlay* overlay = nullptr;
    int pageKeys = 0;

    CreateHarness()
    {
        window.resize(900, 700);
        ActionItemCreateOverlay::Inputs in;
        in.model = &model;
        in.savesTo = QStringLiteral("Manual action items");
        in.assigneeSuggestions = [] { return QStringList {"ana", "bo"}; };
        in.noteCandidates = [] {
            return ActionItemCreateOverlay::NoteMatcher([](const QString& query, const QDateTime&) {
                QList<ActionItemNoteChoice> all {{"/v/Café Plans.md", "Café Plans", "Notes", false}};
                return query.trimmed().isEmpty() || query.contains("caf", Qt::CaseInsensitive)
                    ? all
                    : QList<ActionItemNoteChoice> {};
            });
        };
        in.zone = kOverlayZone;
        overlay = new ActionItemCreateOverlay(std::move(in), ColorScheme::light, &window);
        overlay->resize(window.size());
        // A page key on the same combination, as the Action Items page has one: it must never see the press.
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), &window);
        QObject::connect(key, &QShortcut::activated, [this] { ++pageKeys; });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ActionItemCreateDialogView* open()
    {
        model.openDialog();
        QApplication::processEvents();
        return overlay->dialog();
    }
    static TaskPopover* popover(ActionItemCreateDialogView* dialog)
    {
        test::waitFor([&] { return dialog->popover() && dialog->popover()->isVisible(); });
        return dialog->popover();
    }
    static QAbstractButton* row(TaskPopover* popover, const QString& title)
    {
        for (QAbstractButton* b : popover->findChildren<QAbstractButton*>())
            if (b->accessibleName() == title)
                return b;
        return nullptr;
    }
    static void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QApplication::processEvents();
    }
};

} // namespace

TEST(ActionItemCreateDialog, OneCtrlReturnCreatesOneItemAndOnlyWithATitle)
{
    CreateHarness h;
    ActionItemCreateDialogView* dialog = h.open();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return dialog->titleField()->hasFocus(); })) << "the caret starts in the title";

    // Marks the cleaning strips are no title: Create stays off and the key goes on to the field.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("📅 2025-01-31 ⏫"));
    QApplication::sendEvent(dialog->titleField(), &typed);
    EXPECT_EQ(h.model.draft().title, "📅 2025-01-31 ⏫");
    EXPECT_FALSE(dialog->createButton()->isEnabled());
    QTest::keyClick(dialog->titleField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(h.model.dialog());
    EXPECT_TRUE(h.written.isEmpty());
    QTest::keyClick(dialog->titleField(), Qt::Key_Return);
    EXPECT_TRUE(h.model.dialog()) << "Return alone neither creates nor closes";

    dialog->titleField()->clear();
    QTest::keyClicks(dialog->titleField(), "Call Bob");
    EXPECT_TRUE(dialog->createButton()->isEnabled());
    QTest::keyClicks(dialog->descriptionField(), "first");
    h.pageKeys = 0;
    QTest::keyClick(dialog->descriptionField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(h.written, (QStringList {"- [ ] Call Bob @me", "  first"}));
    EXPECT_EQ(h.pageKeys, 0) << "the page's key saw the dialog's press";
    EXPECT_FALSE(h.model.dialog());
    EXPECT_EQ(h.model.pending().size(), 1);
}

TEST(ActionItemCreateDialog, ChipsEditTheDraftAndEscapeKeepsIt)
{
    CreateHarness h;
    ActionItemCreateDialogView* dialog = h.open();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->titleField(), "Send the deck");
    EXPECT_EQ(dialog->priorityChip()->accessibleDescription(), "No priority");

    CreateHarness::click(dialog->priorityChip());
    TaskPopover* menu = CreateHarness::popover(dialog);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(CreateHarness::row(menu, "No priority")->accessibleDescription(), "selected");
    CreateHarness::click(CreateHarness::row(menu, "Low"));
    EXPECT_EQ(h.model.draft().priority, TaskPriority::low);
    EXPECT_TRUE(test::waitFor([&] { return !dialog->popover(); }));

    // Due: no "None" without a date; a quick pick closes; Pick date shows the calendar and a pick leaves it open.
    CreateHarness::click(dialog->dueChip());
    menu = CreateHarness::popover(dialog);
    EXPECT_EQ(CreateHarness::row(menu, "None"), nullptr);
    CreateHarness::click(CreateHarness::row(menu, "Tomorrow"));
    // The dialog's today is the moment it opened.
    const QString tomorrow = ActionItemDraft::quickPickDate(
        ActionItemDraft::QuickPick::tomorrow, QDateTime::currentDateTime(), kOverlayZone);
    EXPECT_EQ(h.model.draft().due, tomorrow);
    EXPECT_TRUE(test::waitFor([&] { return !dialog->popover(); }));
    CreateHarness::click(dialog->dueChip());
    menu = CreateHarness::popover(dialog);
    EXPECT_NE(CreateHarness::row(menu, "None"), nullptr);
    EXPECT_EQ(CreateHarness::row(menu, "Tomorrow")->accessibleDescription(), "selected");
    CreateHarness::click(CreateHarness::row(menu, "Pick date"));
    ASSERT_TRUE(test::waitFor([&] { return dialog->calendar() != nullptr; }));
    EXPECT_EQ(menu->width(), 262);
    EXPECT_EQ(dialog->calendar()->selectedDate(), QDate::fromString(tomorrow, Qt::ISODate));
    emit dialog->calendar()->clicked(QDate(2025, 4, 2));
    EXPECT_EQ(h.model.draft().due, "2025-04-02");
    EXPECT_TRUE(dialog->popover()) << "picking a day leaves the menu open";
    dialog->popover()->close();

    // The picker: a query that matches nothing keeps the link; "cafe" links Café Plans.
    CreateHarness::click(dialog->linkedChip());
    ASSERT_TRUE(test::waitFor([&] { return dialog->pickerSearch() != nullptr; }));
    QTest::keyClicks(dialog->pickerSearch(), "zzz");
    QTest::keyClick(dialog->pickerSearch(), Qt::Key_Return);
    EXPECT_TRUE(dialog->popover());
    EXPECT_TRUE(h.model.draft().linkedNote.isEmpty());
    EXPECT_FALSE(dialog->pickerRows()->isVisible());
    EXPECT_TRUE(dialog->popover()->findChild<QLabel*>("actionItemCreatePickerEmpty")->isVisible());
    dialog->pickerSearch()->clear();
    QTest::keyClicks(dialog->pickerSearch(), "cafe");
    QListView* rows = dialog->pickerRows();
    ASSERT_TRUE(test::waitFor([&] { return rows->isVisible() && rows->model()->rowCount() == 1; }));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
    EXPECT_EQ(h.model.draft().linkedNote, "Café Plans");
    EXPECT_TRUE(test::waitFor([&] { return !dialog->popover(); }));

    // The suggestions were loaded for this opening; Escape closes with the draft kept.
    QTest::keyClick(dialog->titleField(), Qt::Key_Escape);
    EXPECT_FALSE(h.model.dialog());
    EXPECT_EQ(h.model.draft().title, "Send the deck");
    EXPECT_TRUE(h.written.isEmpty());

    // A click on the scrim closes too; reopening shows the same draft in a fresh card.
    dialog = h.open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleField()->text(), "Send the deck");
    QTest::mouseClick(h.overlay, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(h.model.dialog());

    // Ctrl+Return from the picker's search creates once and takes the open picker away with the card.
    dialog = h.open();
    ASSERT_NE(dialog, nullptr);
    CreateHarness::click(dialog->linkedChip());
    ASSERT_TRUE(test::waitFor([&] { return dialog->pickerSearch() != nullptr; }));
    QTest::keyClick(dialog->pickerSearch(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(h.model.dialog());
    ASSERT_EQ(h.written.size(), 1);
    EXPECT_TRUE(h.written.first().startsWith("- [ ] Send the deck [[Café Plans]] 🔽"))
        << h.written.first().toStdString();
    QTest::qWait(20);
    EXPECT_EQ(h.overlay->dialog(), nullptr);
}

TEST(ActionItemReviewOverlay, EachActionWritesItsTaskAndMovesOn)
{
    ActionItemReviewModel model;
    QStringList done;
    QStringList rewritten;
    QWidget window;
    window.resize(900, 700);
    ActionItemReviewOverlay::Inputs in;
    in.model = &model;
    in.zone = kOverlayZone;
    in.onMarkDone = [&](const SourcedTask& task) { done << task.id; };
    in.onRewrite = [&](const SourcedTask& task, std::function<QString(const QString&)> transform) {
        rewritten << transform(task.rawLine);
    };
    in.loadQuotes = [](const QString&, const QString& line) -> ActionItemReviewCard::Quotes {
        if (!line.contains("a"))
            return std::nullopt;
        return QList<ActionItemReview::Quote> {{ActionItemReview::Quote::Speaker::them, "send it"}};
    };
    auto* overlay = new ActionItemReviewOverlay(std::move(in), ColorScheme::dark, &window);
    overlay->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(overlay->isVisible()) << "no session, nothing drawn";

    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    model.setSession(ActionItemReviewSession {
        {test::sourcedTask("a", yesterday), test::sourcedTask("b", yesterday), test::sourcedTask("c", yesterday)}, 0});
    QApplication::processEvents();
    ActionItemReviewCard* card = overlay->card();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChild<QLabel*>("actionItemReviewCounter")->text(), "1 of 3");
    ASSERT_TRUE(test::waitFor([&] { return card->findChild<QLabel*>("actionItemReviewSaidBy") != nullptr; }));
    EXPECT_EQ(card->findChild<QLabel*>("actionItemReviewSaidBy")->text(), "Said by them");

    CreateHarness::click(card->markDoneButton());
    EXPECT_EQ(done, QStringList {"a"});
    card = overlay->card();
    EXPECT_EQ(card->findChild<QLabel*>("actionItemReviewCounter")->text(), "2 of 3");
    EXPECT_EQ(card->findChild<QLabel*>("actionItemReviewContext"), nullptr);

    CreateHarness::click(card->changeDateButton());
    ASSERT_TRUE(test::waitFor([&] { return card->dateMenu() && card->dateMenu()->isVisible(); }));
    const QString tomorrow = ActionItemDraft::quickPickDate(
        ActionItemDraft::QuickPick::tomorrow, QDateTime::currentDateTime(), kOverlayZone);
    CreateHarness::click(CreateHarness::row(card->dateMenu(), "Tomorrow"));
    EXPECT_EQ(rewritten, QStringList {"- [ ] b 📅 " + tomorrow});

    card = overlay->card();
    CreateHarness::click(card->dismissButton());
    const QString today = ActionItem::completionDay(QDateTime::currentDateTime(), kOverlayZone);
    EXPECT_EQ(rewritten.value(1), "- [-] c ❌ " + today);
    EXPECT_FALSE(model.session()) << "the last action ends the review";
    EXPECT_FALSE(overlay->isVisible());

    // Escape and a click on the backdrop close without writing.
    model.setSession(ActionItemReviewSession {{test::sourcedTask("d", yesterday)}, 0});
    QApplication::processEvents();
    ASSERT_TRUE(test::waitFor([&] { return overlay->card() && overlay->card()->hasFocus(); }));
    QTest::keyClick(overlay->card(), Qt::Key_Escape);
    EXPECT_FALSE(model.session());
    model.setSession(ActionItemReviewSession {{test::sourcedTask("d", yesterday)}, 0});
    QApplication::processEvents();
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(model.session());
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(rewritten.size(), 2);
}

TEST(ActionItemReviewOverlay, EscapeGivesTheKeyboardBackToWhereTheReviewWasOpened)
{
    ActionItemReviewModel model;
    QWidget window;
    window.resize(900, 700);
    // The window's first stop for the keyboard: where Qt sends it when a focused widget goes.
    auto* first = new QPushButton(QStringLiteral("First"), &window);
    first->move(0, 640);
    auto* before = new QLineEdit(&window);
    ActionItemReviewOverlay::Inputs in;
    in.model = &model;
    in.zone = kOverlayZone;
    auto* overlay = new ActionItemReviewOverlay(std::move(in), ColorScheme::light, &window);
    overlay->resize(window.size());
    // The window's own Escape (the main window leaves settings with it): the card's Escape is the card's.
    int windowEscapes = 0;
    auto* windowEscape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    windowEscape->setContext(Qt::WindowShortcut);
    QObject::connect(windowEscape, &QShortcut::activated, [&] { ++windowEscapes; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return before->hasFocus(); }));

    model.setSession(ActionItemReviewSession {{test::sourcedTask("d", QDateTime::currentDateTime().addDays(-1))}, 0});
    QApplication::processEvents();
    ASSERT_TRUE(test::waitFor([&] { return overlay->card() && overlay->card()->hasFocus(); }));
    QTest::keyClick(overlay->card(), Qt::Key_Escape);
    EXPECT_FALSE(model.session()) << "the window's shortcut took the Escape";
    EXPECT_EQ(windowEscapes, 0);
    ASSERT_TRUE(test::waitFor([&] { return before->hasFocus(); })) << "the keyboard went nowhere";
    // The field takes what is typed next at once.
    QTest::keyClicks(QApplication::focusWidget(), "ok");
    EXPECT_EQ(before->text(), QStringLiteral("ok"));
}

TEST(ActionItemCreateCopy, NamesAndDueChips)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ActionItemCreateCopy::priorityTitle(TaskPriority::normal), "No priority");
    EXPECT_EQ(ActionItemCreateCopy::quickPickTitle(ActionItemDraft::QuickPick::nextWeek), "Next week");
    EXPECT_EQ(ActionItemCreateCopy::dueChip("2025-03-21", kOverlayToday, kOverlayZone, us), "Mar 21");
    EXPECT_EQ(ActionItemCreateCopy::dueChip("2026-01-02", kOverlayToday, kOverlayZone, us), "Jan 2, 2026");
    EXPECT_EQ(ActionItemCreateCopy::dueChip("2025-13-01", kOverlayToday, kOverlayZone, us), std::nullopt);
    EXPECT_EQ(ActionItemCreateCopy::dueChip("", kOverlayToday, kOverlayZone, us), std::nullopt);
}

TEST(ActionItemCreateNotices, KeptRowsRestoreOrGoAndPendingRowsTakeNoClicks)
{
    std::vector<std::function<void(bool)>> answers;
    ActionItemCreateModel model {
        [&](const QStringList&, std::function<void(bool)> done) { answers.push_back(std::move(done)); }, [] {}};
    ActionItemCreateNotices notices(model, ColorScheme::light);
    notices.resize(700, 300);
    notices.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notices));
    const auto rows = [&](const char* name) {
        QApplication::processEvents();
        QStringList out;
        for (QWidget* row : notices.findChildren<QWidget*>(QString::fromLatin1(name)))
            for (QLabel* label : row->findChildren<QLabel*>())
                out << label->text();
        return out;
    };
    for (const char* title : {"Send the deck", "Call Bob"}) {
        ActionItemDraft d;
        d.title = QString::fromLatin1(title);
        model.setDraft(d);
        model.submit({});
    }
    EXPECT_EQ(rows("actionItemCreatePending"), (QStringList {"Send the deck", "Call Bob"}));
    QWidget* pending = notices.findChild<QWidget*>("actionItemCreatePending");
    ASSERT_NE(pending, nullptr);
    EXPECT_TRUE(pending->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Both fail while a new draft is being typed: two kept rows, in the order they failed.
    ActionItemDraft typing;
    typing.title = QStringLiteral("Typing");
    model.setDraft(typing);
    answers[1](false);
    answers[0](false);
    EXPECT_EQ(rows("actionItemCreateKept"), (QStringList {"Not added: Call Bob", "Not added: Send the deck"}));
    EXPECT_TRUE(rows("actionItemCreatePending").isEmpty());

    // Restore while the draft holds work opens the dialog with that work and keeps the row.
    QList<QWidget*> kept = notices.findChildren<QWidget*>("actionItemCreateKept");
    ASSERT_EQ(kept.size(), 2);
    CreateHarness::click(kept[0]->findChild<QAbstractButton*>("actionItemCreateRestore"));
    EXPECT_TRUE(model.dialog());
    EXPECT_EQ(model.draft().title, "Typing");
    EXPECT_EQ(rows("actionItemCreateKept").size(), 2);
    model.setDialog(std::nullopt);
    CreateHarness::click(kept[0]->findChild<QAbstractButton*>("actionItemCreateDismiss"));
    EXPECT_EQ(rows("actionItemCreateKept"), QStringList {"Not added: Send the deck"});
}
