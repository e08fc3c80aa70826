// An action item written by hand and a review of what is late, on the notes road. From the palette's "New action
// item" the dialog takes a title, an assignee, Tomorrow, a note found by "cafe" and a description, and one Ctrl+Return
// writes exactly one item into the manual note; with the vault locked the write is refused and the draft comes back
// behind "Open draft". The review walks two late items of one meeting note, quoting the transcript turns behind the
// first; Mark done and then Dismiss both land in the note. The window is the real main window in this process, driven
// through its widgets.
#include "app/MainWindow.h"
#include "app/tests/TaskRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "markdown/NoteBlockParser.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "tasks/ActionItemCreateModel.h"
#include "tasks/views/ActionItemCreateDialogView.h"
#include "tasks/views/ActionItemReviewCard.h"
#include "tasks/views/TaskCardPieces.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/NoteProvenanceSidecar.h"
#include "window/main/views/NotesBrowserView.h"
#include "window/palette/PalettePresentation.h"
#include "window/palette/views/CommandPaletteView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;

namespace {

QString createRoadDay(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

class ActionItemCreateRoad : public TaskWindowRoad {
protected:
    void SetUp() override
    {
        TaskWindowRoad::SetUp();
        manual = vault + QStringLiteral("/manual/Manual action items.md");
        sync = vault + QStringLiteral("/meetings/Launch sync.md");
        ASSERT_TRUE(writeText(vault + QStringLiteral("/notes/Café Plans.md"),
            "---\ntitle: Café Plans\ncreated: 2026-01-05\n---\nMenus and suppliers.\n"));
        ASSERT_TRUE(writeText(vault + QStringLiteral("/notes/Garden.md"), "---\ntitle: Garden\n---\nBeds.\n"));
        deckLine
            = QStringLiteral("- [ ] Send the pricing deck \U0001F4C5 ") + createRoadDay(-2) + QStringLiteral(" @me");
        roomLine
            = QStringLiteral("- [ ] Book the launch room \U0001F4C5 ") + createRoadDay(-1) + QStringLiteral(" @me");
        ASSERT_TRUE(writeText(sync,
            ("---\ntitle: Launch sync\n---\n## Action Items\n\n" + deckLine + "\n" + roomLine
                + "\n\n## Transcript\n\nMe: where are we\nThem: could you send the pricing deck before friday\n")
                .toUtf8()));
        // The finalizer's provenance: the deck line was written from the turns 0 to 1.
        const std::optional<QString> visible = NoteBlockParser::visibleText(NoteBlockParser::parse(deckLine).front());
        ASSERT_TRUE(visible);
        ASSERT_TRUE(
            NoteProvenanceSidecar::save({{{2, NoteProvenance::contentHash(*visible), BlockOrigin::ai(0, 1)}}, {}}, sync,
                vaultcrypto::VaultCryptoSession::current()));
    }
    void TearDown() override
    {
        window.reset();
        vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::plaintext());
        TaskWindowRoad::TearDown();
    }

    template<typename T> T* shown(const char* name = nullptr)
    {
        T* found = nullptr;
        test::waitFor([&] {
            found = nullptr;
            for (T* w : browser().findChildren<T*>(name ? QString::fromLatin1(name) : QString()))
                if (w->isVisible())
                    found = w;
            return found != nullptr;
        });
        return found;
    }
    // A row of the menu or picker that hangs from a chip.
    QAbstractButton* popoverRow(const QString& title)
    {
        QAbstractButton* found = nullptr;
        test::waitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && qobject_cast<TaskPopover*>(top))
                    for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
                        if (b->accessibleName() == title)
                            found = b;
            return found != nullptr;
        });
        return found;
    }
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QApplication::processEvents();
    }
    ActionItemCreateDialogView* openFromPalette()
    {
        browser().palette().open();
        CommandPaletteView* palette = shown<CommandPaletteView>();
        if (!palette)
            return nullptr;
        QTest::keyClicks(palette->queryField(), "New action item");
        QApplication::processEvents();
        QTest::keyClick(palette->queryField(), Qt::Key_Return);
        return shown<ActionItemCreateDialogView>();
    }

    QString manual;
    QString sync;
    QString deckLine;
    QString roomLine;
};

} // namespace

TEST_F(ActionItemCreateRoad, ATaskTypedInTheDialogLandsInItsNoteOnce)
{
    launch();
    ActionItemCreateDialogView* dialog = openFromPalette();
    ASSERT_NE(dialog, nullptr) << "the palette's New action item opened no dialog";
    ASSERT_TRUE(test::waitFor([&] { return dialog->titleField()->hasFocus(); }));
    EXPECT_FALSE(dialog->createButton()->isEnabled());
    QTest::keyClicks(dialog->titleField(), "Send the deck");
    EXPECT_TRUE(dialog->createButton()->isEnabled());
    dialog->assigneeField()->selectAll();
    QTest::keyClicks(dialog->assigneeField(), "@ana");
    click(dialog->dueChip());
    click(popoverRow("Tomorrow"));
    ASSERT_TRUE(test::waitFor([&] { return dialog->popover() == nullptr; }));
    click(dialog->linkedChip());
    ASSERT_TRUE(test::waitFor([&] { return dialog->pickerSearch() && dialog->pickerSearch()->hasFocus(); }));
    QTest::keyClicks(dialog->pickerSearch(), "cafe");
    QTest::keyClick(dialog->pickerSearch(), Qt::Key_Return);
    ASSERT_TRUE(test::waitFor([&] { return dialog->popover() == nullptr; }));
    EXPECT_EQ(lib().actionCreate().draft().linkedNote, "Café Plans");
    QTest::keyClicks(dialog->descriptionField(), "- bullet");

    // One press, from the description: one item.
    QTest::keyClick(dialog->descriptionField(), Qt::Key_Return, Qt::ControlModifier);
    const QString line = QStringLiteral("- [ ] Send the deck [[Café Plans]] \U0001F4C5 ") + createRoadDay(1)
        + QStringLiteral(" @ana\n  \\- bullet\n");
    ASSERT_TRUE(test::waitFor([&] { return readText(manual).contains(line); })) << readText(manual).toStdString();
    VaultBrowserModel::waitForFileWork();
    QApplication::processEvents();
    EXPECT_EQ(readText(manual).count(QStringLiteral("Send the deck")), 1) << readText(manual).toStdString();
    EXPECT_FALSE(lib().actionCreate().dialog());
    EXPECT_FALSE(lib().actionCreate().presence().isOpen());

    // With the vault locked the write is refused and the draft is kept: the notice reopens it.
    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked());
    const QString beforeLocked = readText(manual);
    dialog = openFromPalette();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->titleField(), "Call Bob");
    QTest::keyClick(dialog->titleField(), Qt::Key_Return, Qt::ControlModifier);
    QWidget* problem = shown<QWidget>("actionItemCreateProblem");
    ASSERT_NE(problem, nullptr) << "no problem notice";
    bool said = false;
    for (QLabel* label : problem->findChildren<QLabel*>())
        said = said || label->text() == "Could not add the item. Your draft is kept.";
    EXPECT_TRUE(said);
    click(shown<QAbstractButton>("actionItemCreateOpenDraft"));
    dialog = shown<ActionItemCreateDialogView>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleField()->text(), "Call Bob");
    EXPECT_EQ(readText(manual), beforeLocked);
    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::plaintext());
    // Escape closes and keeps the draft.
    QTest::keyClick(dialog->titleField(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitFor([&] { return !lib().actionCreate().dialog(); }));
    EXPECT_EQ(lib().actionCreate().draft().title, "Call Bob");
}

TEST_F(ActionItemCreateRoad, TheReviewWalksTheLateTasksOneByOne)
{
    launch();
    browser().onHomeReview();
    ActionItemReviewCard* card = shown<ActionItemReviewCard>();
    ASSERT_NE(card, nullptr) << "no review";
    EXPECT_EQ(card->findChild<QLabel*>("actionItemReviewCounter")->text(), "1 of 2");
    EXPECT_EQ(card->findChild<QLabel*>("actionItemReviewText")->text(), "Send the pricing deck");
    ASSERT_TRUE(test::waitFor([&] { return card->findChild<QLabel*>("actionItemReviewSaidBy") != nullptr; }));
    QStringList quoted;
    for (const char* name : {"actionItemReviewQuote", "actionItemReviewSaidBy"})
        for (QLabel* label : card->findChildren<QLabel*>(QString::fromLatin1(name)))
            quoted << label->text();
    EXPECT_EQ(quoted,
        (QStringList {
            "“where are we”", "“could you send the pricing deck before friday”", "Said by me", "Said by them"}));

    click(card->markDoneButton());
    ASSERT_TRUE(test::waitFor([&] {
        card = shown<ActionItemReviewCard>();
        return card && card->findChild<QLabel*>("actionItemReviewCounter")->text() == "2 of 2";
    }));
    // Dismissed at once, while the tick may still be on its way: both land.
    click(card->dismissButton());
    EXPECT_TRUE(test::waitFor([&] { return !lib().actionReview().presence().isOpen(); }));
    const QString cancelled = QStringLiteral("- [-] Book the launch room \U0001F4C5 ") + createRoadDay(-1)
        + QStringLiteral(" \u274C ") + createRoadDay(0) + QStringLiteral(" @me");
    ASSERT_TRUE(test::waitFor([&] {
        const QString text = readText(sync);
        return text.contains(cancelled) && text.contains(QStringLiteral("- [x] Send the pricing deck"));
    })) << readText(sync).toStdString();
}
