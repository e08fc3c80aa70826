#include "editor/inline/views/PageIconHeader.h"
#include "editor/textview/MarkdownTextView.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/tests/VaultFixture.h"
#include "window/composer/NewNoteComposerSession.h"
#include "window/composer/views/NewNoteComposerPage.h"
#include "window/composer/views/NoteFooterCaptionView.h"
#include "window/composer/views/NoteTitleHeaderView.h"
#include "window/notechrome/views/NoteChromeViews.h"
#include "window/sidebar/views/LibrarySheets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;
using Nav = NewNoteComposerSession::Nav;

namespace {

class ComposerPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        vaultcrypto::VaultCryptoSession::reset();
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
        CustomNotebookStore::shared().save({});
        vault.write(QStringLiteral("Garden/Plan.md"), "---\ntitle: Plan\ntags: [work]\n---\nThe plan\n");
        vault.write(QStringLiteral("Kitchen/Chores.md"), "---\ntitle: Chores\n---\nSweep\n");
        lib.reload();
        ASSERT_TRUE(test::waitFor([&] { return lib.docs().size() == 2; }));
        session.setHooks({[this](const Nav& n) { closedTo << n; }, [this](const QString& p) { navigatedTo << p; },
            [this] { lib.reload(); }, [](const QString&) {}});
        session.open(Nav::of(Nav::Case::all));
        page = std::make_unique<NewNoteComposerPage>(session, lib, ColorScheme::light);
        page->resize(1100, 760);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void TearDown() override
    {
        page.reset();
        VaultBrowserModel::waitForFileWork();
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
        CustomNotebookStore::shared().save({});
    }

    test::FixtureVault vault;
    VaultBrowserModel lib;
    NewNoteComposerSession session;
    std::unique_ptr<NewNoteComposerPage> page;
    QList<Nav> closedTo;
    QStringList navigatedTo;
};

TEST_F(ComposerPage, TypingReachesTheSessionAndItsDraft)
{
    EXPECT_TRUE(page->placeholder()->isVisible());
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_FALSE(page->filingIndicator()->isVisible());
    EXPECT_EQ(page->destinationButton()->text().section(u' ', 0, 1), QStringLiteral("Tollvane decides"));

    QTest::keyClicks(page->titleField(), QStringLiteral("Groceries"));
    EXPECT_FALSE(page->saveButton()->isEnabled()) << "a title alone cannot be saved";
    DropAwareTextView& view = page->editor()->textView();
    EXPECT_EQ(view.frameWidth(), 0); // no box around the text, so typing starts under the placeholder
    view.setFocus();
    QTest::keyClicks(&view, QStringLiteral("Milk and eggs"));
    EXPECT_EQ(session.text(), QStringLiteral("Milk and eggs"));
    EXPECT_EQ(session.title(), QStringLiteral("Groceries"));
    EXPECT_FALSE(page->placeholder()->isVisible());
    EXPECT_TRUE(page->saveButton()->isEnabled());
    QTest::keyClicks(page->tagField()->field(), QStringLiteral("food"));
    EXPECT_EQ(session.tagText(), QStringLiteral("food"));

    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(session.draftStore().path()); }, 2000));
    const auto kept = session.draftStore().load(vaultcrypto::VaultLockState::plaintext());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->body, QStringLiteral("Milk and eggs"));
    EXPECT_EQ(kept->title, QStringLiteral("Groceries"));
    EXPECT_EQ(kept->pendingTagText, QStringLiteral("food"));

    // A second page over a reopened session shows the kept draft.
    NewNoteComposerSession again;
    again.open(Nav::of(Nav::Case::all));
    NewNoteComposerPage second(again, lib, ColorScheme::light);
    EXPECT_EQ(second.titleField()->text(), QStringLiteral("Groceries"));
    EXPECT_EQ(second.editor()->text(), QStringLiteral("Milk and eggs"));
    EXPECT_EQ(second.tagField()->field()->text(), QStringLiteral("food"));
}

// The composer's links name notes as the note page's do: by path as well as by exact title, and a note added
// while the composer is open counts too.
TEST_F(ComposerPage, LinksResolveByTheVaultsRuleNotTheExactTitleAlone)
{
    const QString text = QStringLiteral("[[Garden/Plan]] then [[Chores#Sweep|sweeping]] and [[Ideas/Later]]\nend");
    page->editor()->setText(text);
    QApplication::processEvents();
    const auto linked = [&] {
        QStringList links;
        for (const TextRange& range : page->editor()->coordinator().resolvedWikilinkRanges())
            links << text.mid(range.location, range.length);
        return links;
    };
    // The vault's link targets are built off the main thread: on a busy machine they come after the first events.
    EXPECT_TRUE(test::waitFor(
        [&] { return linked().join(u' ') == QStringLiteral("[[Garden/Plan]] [[Chores#Sweep|sweeping]]"); }, 2000))
        << linked().join(u' ').toStdString();
    vault.write(QStringLiteral("Ideas/Later.md"), "---\ntitle: Later\n---\nSome day\n");
    lib.reload();
    EXPECT_TRUE(test::waitFor([&] { return linked().size() == 3; }, 2000)) << linked().join(u' ').toStdString();
}

TEST_F(ComposerPage, ControlReturnSavesARefusalShowsTheBannerAndRetryFinishes)
{
    vault.write(QStringLiteral("Blocked"), "a file, not a folder");
    session.setDestination(NewNoteDestination::folder(QStringLiteral("Blocked")));
    DropAwareTextView& view = page->editor()->textView();
    view.setFocus();
    QTest::keyClicks(&view, QStringLiteral("Call the plumber"));
    QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(session.saving() || session.banner()) << "Ctrl+Return did not save";
    EXPECT_FALSE(page->saveButton()->isEnabled());
    ASSERT_TRUE(test::waitFor([&] { return !session.saving(); }, 20000));
    ASSERT_TRUE(page->banner()->isVisible());
    EXPECT_EQ(page->bannerLines(),
        QStringList {QStringLiteral("This note is not saved yet. Your words are kept on this page.")});
    EXPECT_EQ(page->retryButton()->text(), QStringLiteral("Retry"));
    EXPECT_TRUE(page->retryButton()->isEnabled());
    EXPECT_EQ(page->editor()->text(), QStringLiteral("Call the plumber"));

    QFile::remove(vault.path(QStringLiteral("Blocked")));
    QTest::mouseClick(page->retryButton(), Qt::LeftButton);
    EXPECT_FALSE(page->banner()->isVisible());
    ASSERT_TRUE(test::waitFor([&] { return !navigatedTo.isEmpty(); }, 20000));
    EXPECT_TRUE(navigatedTo.first().startsWith(vault.path(QStringLiteral("Blocked/"))));

    QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
    ASSERT_EQ(closedTo.size(), 1);
    EXPECT_EQ(closedTo.first(), Nav::of(Nav::Case::all));
}

TEST_F(ComposerPage, TheBannerShowsEveryLineInOrder)
{
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    session.setText(QStringLiteral("no vault to go to"));
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitFor([&] { return !session.saving(); }, 20000));
    EXPECT_EQ(page->bannerLines(),
        (QStringList {QStringLiteral("This note is not saved yet. Your words are kept on this page."),
            QStringLiteral("Couldn't save. Set your vault folder in Settings.")}));
    const auto* line = page->banner()->findChild<QLabel*>(QStringLiteral("newNoteSaveBannerLine1"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->font().pointSizeF(), 12);
    EXPECT_FALSE(line->isHidden()) << "the line is there but not drawn";
}

TEST_F(ComposerPage, TheDestinationPopoverChoosesAndCreatesFolders)
{
    QTest::mouseClick(page->destinationButton(), Qt::LeftButton);
    FolderSavePicker* picker = page->folderPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(
        picker->visibleIdentities(), (QStringList {QString(), QStringLiteral("Garden"), QStringLiteral("Kitchen")}));
    EXPECT_EQ(picker->checkedIdentity(), QString()); // "Tollvane decides"

    qobject_cast<QAbstractButton*>(picker->rowFor(QStringLiteral("Garden")))->click();
    EXPECT_EQ(session.destination(), NewNoteDestination::folder(QStringLiteral("Garden")));
    EXPECT_TRUE(page->destinationButton()->text().startsWith(QStringLiteral("Garden")));
    ASSERT_TRUE(test::waitFor([&] { return page->folderPopover() == nullptr; }));
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(session.draftStore().path()); }, 2000))
        << "a chosen folder is worth keeping even with an empty body";

    // Created under the chosen folder; a refused name keeps the field open with its reason.
    QTest::mouseClick(page->destinationButton(), Qt::LeftButton);
    picker = page->folderPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->checkedIdentity(), QStringLiteral("Garden"));
    picker->openCreateField();
    picker->setNewFolderName(QStringLiteral("bad:name?"));
    picker->submitCreate();
    EXPECT_EQ(
        picker->createError(), QStringLiteral("That name doesn't work for a folder. Try letters, numbers, or spaces."));
    EXPECT_TRUE(picker->createFieldShown());
    EXPECT_EQ(session.destination(), NewNoteDestination::folder(QStringLiteral("Garden")));

    picker->setNewFolderName(QStringLiteral("Seeds"));
    picker->submitCreate();
    EXPECT_EQ(session.destination(), NewNoteDestination::folder(QStringLiteral("Garden/Seeds")));
    ASSERT_TRUE(test::waitFor([&] { return page->folderPopover() == nullptr; }));
    ASSERT_TRUE(test::waitFor([&] { return lib.customNotebookNames().contains(QStringLiteral("Garden/Seeds")); }));
    QTest::mouseClick(page->destinationButton(), Qt::LeftButton);
    ASSERT_TRUE(page->folderPicker());
    EXPECT_TRUE(page->folderPicker()->visibleIdentities().contains(QStringLiteral("Garden/Seeds")))
        << qPrintable(page->folderPicker()->visibleIdentities().join(u','));
    page->folderPopover()->close();
}

VaultDoc note(const char* title)
{
    VaultDoc doc;
    doc.path = QStringLiteral("/vault/") + QString::fromLatin1(title) + QStringLiteral(".md");
    doc.title = QString::fromLatin1(title);
    doc.created = QStringLiteral("2024-05-01T09:30:00Z");
    return doc;
}

// In dark the composer's typed text was drawn in the light appearance's ink, near-black on the dark page.
TEST_F(ComposerPage, InDarkTheTypedTextIsLightOnTheDarkPage)
{
    NewNoteComposerPage dark(session, lib, ColorScheme::dark);
    dark.resize(1100, 760);
    dark.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dark));
    DropAwareTextView& view = dark.editor()->textView();
    view.setFocus();
    QTest::keyClicks(&view, QStringLiteral("Buy eggs and bread and milk"));
    QApplication::processEvents();
    const QImage shot = view.grab().toImage();
    // Light pixels beyond the caret's thin bar: the glyphs' ink.
    int light = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            light += shot.pixelColor(x, y).lightness() > 150;
    EXPECT_GT(light, 100) << "no light ink on the dark page";
}

TEST(NoteTitleHeader, ReadingShowsTitleAndDateEditingCollapsesLineBreaks)
{
    NoteTitleHeaderView header(ColorScheme::light);
    QStringList edited;
    header.onTitleEdited = [&](const QString& t) { edited << t; };
    VaultDoc doc = note("Plan");
    header.setNote(doc, NoteTitleHeaderModel::Layout::reading, doc.title);
    ASSERT_TRUE(header.titleLabel());
    EXPECT_EQ(header.titleLabel()->text(), QStringLiteral("Plan"));
    ASSERT_TRUE(header.dateLabel());
    EXPECT_TRUE(header.dateLabel()->text().contains(QStringLiteral("2024")));
    doc.created.reset();
    header.setNote(doc, NoteTitleHeaderModel::Layout::reading, doc.title);
    EXPECT_FALSE(header.dateLabel());

    header.setNote(doc, NoteTitleHeaderModel::Layout::editor, QStringLiteral("Plan"));
    ASSERT_TRUE(header.titleEditor());
    EXPECT_TRUE(edited.isEmpty()) << "the guard ran when the field was first shown";
    QApplication::clipboard()->setText(QStringLiteral("two\nwords"));
    header.titleEditor()->selectAll();
    header.titleEditor()->paste();
    EXPECT_EQ(header.titleEditor()->toPlainText(), QStringLiteral("two words"));
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(edited.last(), QStringLiteral("two words"));
    header.titleEditor()->setPlainText(QStringLiteral("\n"));
    EXPECT_EQ(header.titleEditor()->toPlainText(), QStringLiteral(" "));
    header.titleEditor()->setPlainText(QStringLiteral("say \"hi\""));
    EXPECT_EQ(edited.last(), QStringLiteral("say \"hi\"")) << "the field keeps the double quote";
}

TEST(NoteTitleHeader, IconPickingAndLockedNotes)
{
    NoteTitleHeaderView header(ColorScheme::light);
    std::optional<std::pair<std::optional<QString>, QString>> chosen;
    QList<std::optional<EmojiPickerTarget>> targets;
    header.onIconChosen
        = [&](const std::optional<QString>& icon, const QString& id) { chosen = std::make_pair(icon, id); };
    header.onPickerTargetChanged = [&](const std::optional<EmojiPickerTarget>& t) { targets << t; };
    VaultDoc doc = note("Plan");
    header.setNote(doc, NoteTitleHeaderModel::Layout::reading, doc.title);
    ASSERT_TRUE(header.iconRow()->addButton());
    QTest::mouseClick(header.iconRow()->addButton(), Qt::LeftButton);
    ASSERT_TRUE(header.picker());
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.first(), EmojiPickerTarget::page(doc.path, EmojiPickerTarget::Anchor::title));
    header.picker()->onPick(QStringLiteral("🌱"));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->first, QStringLiteral("🌱"));
    EXPECT_EQ(chosen->second, doc.path);
    ASSERT_TRUE(test::waitFor([&] { return !header.pickerShown(); }));
    EXPECT_EQ(targets.last(), std::nullopt);

    doc.icon = QStringLiteral("🌱");
    doc.isLocked = true;
    header.setNote(doc, NoteTitleHeaderModel::Layout::reading, doc.title);
    EXPECT_FALSE(header.iconRow()->addButton());
    EXPECT_FALSE(header.iconRow()->iconButton());
    const auto* shown = header.findChild<QLabel*>(QStringLiteral("notePageIconReadOnly"));
    ASSERT_TRUE(shown) << "a locked note's icon is hidden";
    EXPECT_EQ(shown->text(), QStringLiteral("🌱"));
    header.openPicker();
    EXPECT_FALSE(header.picker());
}

TEST(NoteFooterCaptionView, ShowsTheCountsInOrderAndACountOfOneInTheSingular)
{
    NoteFooterCaptionView footer(ColorScheme::light);
    EXPECT_EQ(footer.texts(),
        (QStringList {QStringLiteral("0 words"), QStringLiteral("0 characters"), QStringLiteral("0 backlinks"),
            QStringLiteral("0 properties")}));
    footer.setCaption({11, 44, 1, 4});
    EXPECT_EQ(footer.texts(),
        (QStringList {QStringLiteral("11 words"), QStringLiteral("44 characters"), QStringLiteral("1 backlink"),
            QStringLiteral("4 properties")}));
}

} // namespace

namespace {

bool inXChild()
{
    return qEnvironmentVariable("TOLLVANE_COMPOSER_X_CHILD") == QLatin1String("1");
}

// A new note composed with real key events on an X server, saved with Ctrl+Return and read back from disk.
TEST(ComposerPageOnX, ANoteIsComposedAndSaved)
{
    if (!inXChild())
        GTEST_SKIP() << "runs in the X server child of ComposerPageUnderX.UnderX";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    test::FixtureVault vault;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    vault.write(QStringLiteral("Garden/Plan.md"), "---\ntitle: Plan\n---\nThe plan\n");
    VaultBrowserModel lib;
    lib.reload();
    ASSERT_TRUE(test::waitFor([&] { return lib.docs().size() == 1; }));
    NewNoteComposerSession session;
    QStringList navigated;
    session.setHooks({{}, [&](const QString& p) { navigated << p; }, [] {}, [](const QString&) {}});
    session.open(Nav::of(Nav::Case::all), NewNoteDestination::folder(QStringLiteral("Garden")));
    NewNoteComposerPage page(session, lib, ColorScheme::light);
    page.resize(1100, 760);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.activateWindow();
    QTest::keyClicks(page.titleField(), QStringLiteral("Seed order"));
    page.editor()->textView().setFocus();
    QTest::keyClicks(&page.editor()->textView(), QStringLiteral("Tomatoes and basil"));
    QTest::keyClick(&page.editor()->textView(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(test::waitFor([&] { return !navigated.isEmpty(); }, 20000));
    QFile file(navigated.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString raw = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(raw.contains(QStringLiteral("Tomatoes and basil"))) << qPrintable(raw);
    EXPECT_TRUE(raw.contains(QStringLiteral("Seed order"))) << qPrintable(raw);
    EXPECT_TRUE(navigated.first().startsWith(vault.path(QStringLiteral("Garden/"))));
    EXPECT_FALSE(QFile::exists(session.draftStore().path()));
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
}

TEST(ComposerPageUnderX, UnderX)
{
    if (inXChild())
        GTEST_SKIP() << "the child runs the page itself";
    test::PrivateXServer x({.windowManager = true});
    if (!x.started()) {
        if (test::PrivateXServer::mustRun())
            FAIL() << x.error().toStdString();
        GTEST_SKIP() << x.error().toStdString();
    }
    test::expectChildPassed(test::runTestsInChild(QStringLiteral("ComposerPageOnX.*"),
                                {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + x.display(),
                                    QStringLiteral("TOLLVANE_COMPOSER_X_CHILD=1")}),
        1);
}

// What the title field hands the draft reaches the file through the guarded save, as the page's autosave does.
TEST(NoteTitleWrite, QuotesAndAnEmptyTitleInTheFrontmatter)
{
    test::FixtureVault vault;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    const QString path = vault.write(QStringLiteral("Plan.md"), "---\ntitle: Plan\n---\nBody\n");
    VaultBrowserModel lib;
    lib.reload();
    ASSERT_TRUE(test::waitFor([&] { return lib.docs().size() == 1; }));
    lib.setSelectedID(path);
    lib.loadBody();
    ASSERT_TRUE(test::waitFor([&] { return lib.noteBody().text.contains(QStringLiteral("Body")); }));
    const auto readBack = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    struct Case {
        QString typed;
        QString line;
    };
    const QList<Case> cases {
        {*TitleLineBreakGuard::afterEdit(QStringLiteral("Say \"hi\"\nagain")),
            QStringLiteral("title: \"Say 'hi' again\"")},
        {QString(), QStringLiteral("title: \"Say 'hi' again\"")},
    };
    QString lastSeen = lib.noteBody().text;
    for (const Case& c : cases) {
        bool done = false;
        lib.saveEdit(QStringLiteral("Body\n"), c.typed, {}, path, lastSeen,
            [&](NoteSaveResultPolicy::Presentation) { done = true; });
        ASSERT_TRUE(test::waitFor([&] { return done; }));
        lastSeen = QStringLiteral("Body\n");
        EXPECT_TRUE(readBack().contains(c.line)) << qPrintable(readBack());
        EXPECT_TRUE(QFile::exists(path)) << "a new title renamed the file";
    }
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
}

} // namespace

// Narrowed after it was shown (a side panel opening beside the note), the title field kept one line's height and
// showed the title's first word only: it grows to the lines the title takes at its new width.
TEST(NoteTitleHeader, TheTitleFieldGrowsWhenItsColumnNarrows)
{
    NoteTitleHeaderView header(ColorScheme::light);
    const VaultDoc doc = note("Weekly standup with the whole team");
    header.setNote(doc, NoteTitleHeaderModel::Layout::editor, doc.title);
    header.resize(1200, header.sizeHint().height());
    header.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
    ASSERT_TRUE(header.titleEditor());
    const int oneLine = header.titleEditor()->height();
    header.resize(320, header.height());
    EXPECT_TRUE(test::waitFor([&] { return header.titleEditor()->height() > oneLine; }))
        << header.titleEditor()->height() << " for " << oneLine;
    header.resize(1200, header.height());
    EXPECT_TRUE(test::waitFor([&] { return header.titleEditor()->height() == oneLine; }));
}
