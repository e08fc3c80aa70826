#include "design/views/QuietViews.h"
#include "editor/textview/DropAwareTextView.h"
#include "editor/textview/MarkdownTextView.h"
#include "platform/settings/UserDefaults.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/tests/VaultFixture.h"
#include "window/notechrome/NotePopOut.h"
#include "window/notechrome/views/ClickAffordance.h"
#include "window/notechrome/views/NoteChromeViews.h"
#include "window/notechrome/views/NoteHeaderView.h"
#include "window/notechrome/views/NotePopOutWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(ClickAffordance, HoverLiftMovesTheDrawingOnlyAndDropsBackWhenHidden)
{
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* above = new QPushButton("above");
    auto* card = new QLabel("card"); // no hover look of its own, so only the lift changes the drawing
    card->setAutoFillBackground(true);
    QPalette cardColours = card->palette();
    cardColours.setColor(QPalette::Window, Qt::darkCyan);
    card->setPalette(cardColours);
    auto* below = new QPushButton("below");
    for (QWidget* w : std::initializer_list<QWidget*> {above, card, below})
        column->addWidget(w);
    ClickAffordance::hoverLift(card, 2);
    ClickAffordance::hoverLift(card, 2); // once only
    page.resize(300, 200);
    page.show();
    QApplication::processEvents();
    EXPECT_EQ(card->cursor().shape(), Qt::PointingHandCursor);
    const QRect aboveAt = above->geometry(), cardAt = card->geometry(), belowAt = below->geometry();
    const auto enter = [&] {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), card->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(card, &e);
    };
    const auto leave = [&] {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(card, &e);
    };
    const auto drawn = [&](QPoint shift) { return page.grab(cardAt.translated(shift)).toImage(); };
    const QImage resting = drawn({0, 0});

    enter();
    EXPECT_TRUE(ClickAffordance::isLifted(card));
    QTest::qWait(40);
    const double midway = ClickAffordance::liftOffset(card);
    EXPECT_GT(midway, 0); // eased, not a jump at the end
    EXPECT_LT(midway, 2);
    QTest::qWait(200);
    EXPECT_EQ(ClickAffordance::liftOffset(card), 2);
    // Only the drawing moved: the frames of the card and its neighbours stay.
    EXPECT_EQ(above->geometry(), aboveAt);
    EXPECT_EQ(card->geometry(), cardAt);
    EXPECT_EQ(below->geometry(), belowAt);
    EXPECT_EQ(drawn({-2, -2}), resting); // the same drawing, 2 points up and to the left

    leave();
    EXPECT_FALSE(ClickAffordance::isLifted(card));
    QTest::qWait(250);
    EXPECT_EQ(ClickAffordance::liftOffset(card), 0);
    EXPECT_EQ(drawn({0, 0}), resting);

    // Hidden while lifted: back at once.
    enter();
    QTest::qWait(250);
    card->hide();
    EXPECT_FALSE(ClickAffordance::isLifted(card));
    EXPECT_EQ(ClickAffordance::liftOffset(card), 0);
    EXPECT_FALSE(ClickAffordance::isLifted(above));
    EXPECT_EQ(ClickAffordance::liftOffset(above), 0);
}

TEST(NoteHeaderView, CrumbsOpenFoldersAndTheStarFollowsThePinState)
{
    NoteHeaderView header;
    QString opened;
    int pins = 0;
    NoteHeaderView::Inputs in;
    in.crumbs = NoteBreadcrumbModel::crumbs("Projects/Alpha", "Plan", {}, std::nullopt);
    in.onOpenFolder = [&](const QString& id) { opened = id; };
    in.editedLine = QString("Edited 5m ago");
    in.agentDot = true;
    in.pinMenuItem = PinnedNotesState::MenuItem::unpin;
    in.onTogglePin = [&] { ++pins; };
    header.setInputs(in);
    EXPECT_EQ(header.crumbTexts(), (QStringList {"Projects", "/", "Alpha", "/", "Plan"}));
    ASSERT_EQ(header.crumbButtons().size(), 2);
    header.crumbButtons()[1]->click();
    EXPECT_EQ(opened, "Projects/Alpha");
    EXPECT_TRUE(header.agentDotShown());
    EXPECT_EQ(header.pinStar()->toolTip(), "Unpin from sidebar");
    header.pinStar()->click();
    EXPECT_EQ(pins, 1);

    in.editedLine.reset();
    in.pinMenuItem = PinnedNotesState::MenuItem::full;
    header.setInputs(in);
    EXPECT_FALSE(header.agentDotShown()); // no line, no dot
    EXPECT_FALSE(header.pinStar()->isEnabled());
    in.onTogglePin = {};
    header.setInputs(in);
    EXPECT_TRUE(header.pinStar()->isHidden());
}

// The header is drawn on every frame of a note's opening. A graphics effect in it renders through its window, which
// first hands every hidden page there its pending resizes and lays them out (their fonts loaded then, at the click).
TEST(NoteHeaderView, DrawingItLaysOutNoHiddenPageBesideIt)
{
    struct Page : QWidget {
        int resizes = 0;
        void resizeEvent(QResizeEvent* event) override
        {
            ++resizes;
            QWidget::resizeEvent(event);
        }
    };
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* header = new NoteHeaderView;
    column->addWidget(header);
    auto* hidden = new Page;
    hidden->setParent(&window);
    hidden->hide();
    NoteHeaderView::Inputs in;
    in.crumbs = NoteBreadcrumbModel::crumbs("Projects", "Plan", {}, std::nullopt);
    header->setInputs(in);
    window.resize(640, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    hidden->resize(300, 300); // held for the page until it shows
    const int before = hidden->resizes;
    header->repaint();
    EXPECT_EQ(hidden->resizes, before);
    // The properties toggle stays faded while its panel is closed.
    EXPECT_DOUBLE_EQ(header->propertiesToggle()->opacity(), 0.85);
    in.isPropertiesOpen = true;
    header->setInputs(in);
    EXPECT_DOUBLE_EQ(header->propertiesToggle()->opacity(), 1.0);
}

TEST(TagTokenField, TypingCommasReturnAndBackspace)
{
    TagTokenField field;
    field.setVocabulary({"Design", "redesign", "ops"});
    QStringList edited;
    QObject::connect(&field, &TagTokenField::tagsEdited, [&](const QStringList& tags) { edited = tags; });
    QTest::keyClicks(field.field(), "a,b");
    EXPECT_EQ(field.tags(), (QStringList {"a"}));
    EXPECT_EQ(field.field()->text(), "b");
    field.field()->clear();
    QTest::keyClicks(field.field(), "de");
    EXPECT_EQ(field.suggestions(), (QStringList {"Design", "redesign"}));
    QTest::keyClick(field.field(), Qt::Key_Up);
    EXPECT_EQ(field.highlight(), 1);
    QTest::keyClick(field.field(), Qt::Key_Return);
    EXPECT_EQ(field.tags(), (QStringList {"a", "redesign"}));
    EXPECT_EQ(edited, field.tags());
    QTest::keyClick(field.field(), Qt::Key_Backspace);
    EXPECT_EQ(field.tags(), (QStringList {"a"}));
}

TEST(TagTokenField, BelowTheRowWhileFocusedSuggestionsOrTheCreateAnnouncement)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new TagTokenField(&window);
    auto* elsewhere = new QLineEdit(&window);
    column->addWidget(field);
    column->addWidget(elsewhere);
    field->setVocabulary({"Design", "ops"});
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->field()->setFocus();
    ASSERT_TRUE(field->field()->hasFocus());
    const auto shown = [&] { return std::pair(field->suggestionList()->isVisible(), field->createRow()->isVisible()); };
    EXPECT_EQ(shown(), std::pair(false, false)); // an empty field shows nothing
    QTest::keyClicks(field->field(), "de");
    EXPECT_EQ(shown(), std::pair(true, false));
    field->field()->clear();
    QTest::keyClicks(field->field(), "  #100%d ");
    EXPECT_EQ(shown(), std::pair(false, true));
    // The typed text is put in as it stands, never read as a pattern.
    EXPECT_EQ(field->createRow()->text(), QString("Create “#100%d”"));
    elsewhere->setFocus();
    EXPECT_EQ(shown(), std::pair(false, false));
    field->field()->setFocus();
    EXPECT_EQ(shown(), std::pair(false, true));
    QTest::keyClick(field->field(), Qt::Key_Return);
    EXPECT_EQ(field->tags(), (QStringList {"100%d"}));
    EXPECT_EQ(shown(), std::pair(false, false));
}

// The suggestions are a box as tall as their rows and at most 260 wide, each row "#" and the tag: a bare list took
// its default height and the field's whole width, and pushed the note down by that much for two suggestions. A
// click on a row commits its tag.
TEST(TagTokenField, SuggestionsSitInABoxAsTallAsTheirRows)
{
    QWidget window;
    window.resize(900, 600);
    auto* column = new QVBoxLayout(&window);
    auto* field = new TagTokenField(&window);
    column->addWidget(field);
    column->addStretch(1);
    field->setVocabulary({"design", "deploy", "ops"});
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->field()->setFocus();
    QTest::keyClicks(field->field(), "de");
    QListWidget* list = field->suggestionList();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QString("#design"));
    EXPECT_LE(field->suggestionBox()->width(), 260);
    EXPECT_LE(list->height(), 2 * list->sizeHintForRow(0) + 2 * list->frameWidth());
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0); // every row shows
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(field->tags(), (QStringList {"deploy"}));
}

namespace {

class PopOutTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root); }
    void TearDown() override
    {
        VaultBrowserModel::waitForFileWork();
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    }
    static QString read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    test::FixtureVault vault;
};

} // namespace

TEST_F(PopOutTest, PopOutSavePassesTheSeededBodyAndRefusesAnOutsideChange)
{
    const QString a = vault.write("Projects/A.md", "---\ntitle: A\n---\nbody of A\n");
    auto* window = NotePopOutWindow::open("Projects/A.md", ColorScheme::light);
    ASSERT_TRUE(test::waitFor([&] { return window->isSeeded(); }));
    EXPECT_TRUE(NotePopOutRegistry::shared().contains("Projects/A.md"));
    EXPECT_EQ(window->editor()->text(), "body of A");
    EXPECT_EQ(NotePopOutWindow::open("Projects/A.md", ColorScheme::light), window); // one window per path

    window->editor()->setText("mine");
    bool done = false;
    window->save([&](NoteSaveResultPolicy::Presentation) { done = true; });
    ASSERT_TRUE(test::waitFor([&] { return done; }));
    EXPECT_TRUE(read(a).contains("mine"));

    vault.write("Projects/A.md", "---\ntitle: A\n---\nchanged elsewhere\n");
    window->editor()->setText("mine again");
    done = false;
    window->save([&](NoteSaveResultPolicy::Presentation) { done = true; });
    ASSERT_TRUE(test::waitFor([&] { return done; }));
    EXPECT_EQ(window->saveRefusal(), NoteSaveResultPolicy::Refusal::externalConflict);
    EXPECT_TRUE(read(a).contains("changed elsewhere"));
    EXPECT_FALSE(window->refusalLabel()->isHidden());

    // Closing over the refused save keeps the window and the text; closing again keeps the text beside the note.
    window->close();
    EXPECT_FALSE(NotePopOutRegistry::shared().contains("Projects/A.md"));
    ASSERT_TRUE(test::waitFor([&] { return NotePopOutRegistry::shared().contains("Projects/A.md"); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->editor()->text(), "mine again");
    QPointer<NotePopOutWindow> guard(window);
    window->close();
    ASSERT_TRUE(test::waitFor([&] { return guard.isNull(); }));
    EXPECT_FALSE(NotePopOutRegistry::shared().contains("Projects/A.md"));
    const QStringList kept = QDir(vault.path("Projects")).entryList({"*unsaved*"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(read(vault.path("Projects/" + kept.first())).contains("mine again"));
}

// A pop-out showed the note as raw Markdown in a plain text field: it edits in the note page's editor, whose
// typing reaches the draft, clears a refusal and is saved as typed.
TEST_F(PopOutTest, PopOutEditsInTheMarkdownEditorAndTypingClearsARefusal)
{
    const QString a = vault.write("Projects/A.md", "---\ntitle: A\n---\n# A\n\nbody of A\n");
    auto* window = NotePopOutWindow::open("Projects/A.md", ColorScheme::dark);
    ASSERT_TRUE(test::waitFor([&] { return window->isSeeded(); }));
    MarkdownTextView* editor = window->editor();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), "# A\n\nbody of A");
    EXPECT_TRUE(editor->textView().isEditable());

    vault.write("Projects/A.md", "---\ntitle: A\n---\n# A\n\nchanged elsewhere\n");
    editor->setText("# A\n\nmine");
    bool done = false;
    window->save([&](NoteSaveResultPolicy::Presentation) { done = true; });
    ASSERT_TRUE(test::waitFor([&] { return done; }));
    ASSERT_FALSE(window->refusalLabel()->isHidden());

    window->activateWindow();
    editor->textView().setFocus();
    QTest::keyClick(&editor->textView(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(&editor->textView(), " typed");
    EXPECT_TRUE(window->refusalLabel()->isHidden());
    EXPECT_TRUE(editor->text().endsWith("mine typed")) << editor->text().toStdString();
    EXPECT_TRUE(window->draftIsDirty());

    // Back to the text it was seeded from: the window closes without a save.
    editor->setText("# A\n\nbody of A");
    QPointer<NotePopOutWindow> guard(window);
    window->close();
    ASSERT_TRUE(test::waitFor([&] { return guard.isNull(); }));
    EXPECT_TRUE(read(a).contains("changed elsewhere"));
}

TEST_F(PopOutTest, PopOutWithAMissingTargetEditsNoOtherNote)
{
    vault.write("B.md", "---\ntitle: B\n---\nbody of B\n");
    auto* window = NotePopOutWindow::open("Gone.md", ColorScheme::light);
    ASSERT_TRUE(test::waitFor([&] { return window->model().lastScanCompleted().has_value(); }));
    VaultBrowserModel::waitForFileWork();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->targetPath());
    EXPECT_FALSE(window->saveButton()->isEnabled());
    EXPECT_FALSE(window->missingLabel()->isHidden());
    // Even when the model selects another note by itself.
    window->model().setSelectedID(vault.path("B.md"));
    window->model().loadBody();
    VaultBrowserModel::waitForFileWork();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->targetPath());
    EXPECT_FALSE(window->isSeeded());
    QPointer<NotePopOutWindow> guard(window);
    window->close();
    ASSERT_TRUE(test::waitFor([&] { return guard.isNull(); }));
    EXPECT_EQ(read(vault.path("B.md")), "---\ntitle: B\n---\nbody of B\n");
}
