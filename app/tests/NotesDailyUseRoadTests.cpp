// The notes road of daily use in the real program on a private X server: a first run into a vault that is already
// encrypted, then its sealed note read; a click past the end of a line that ends with a link; a paragraph written
// after a list, read back as another Markdown reader reads it. Driven by clicks and keys through XTest; every
// outcome read from outside (the window's widgets, the files, the log).
#include "app/tests/VaultRoadFixture.h"
#include "cleanup/tests/FakeClaude.h"
#include "markdown/tests/GfmReadBack.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"

#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using namespace vaultcrypto;

namespace {

constexpr char kNotesPassword[] = "correct horse battery";

class NotesDailyUseRoad : public VaultRoadFixture {
protected:
    void SetUp() override { startDesk(); }

    // Presses the flow's primary button on `page` once it is enabled.
    void next(const char* page)
    {
        ASSERT_TRUE(app->waitShown(object(QLatin1String("onboarding.") + QLatin1String(page)), 20000))
            << page << "\n"
            << app->dump();
        clickOn(enabledObject(QStringLiteral("onboardingPrimary")), page);
        ASSERT_TRUE(app->waitGone(object(QLatin1String("onboarding.") + QLatin1String(page)), 20000))
            << page << "\n"
            << app->dump();
    }

    test::FakeClaude fakeClaude;
};

} // namespace

// The folder given in the first run is a vault encrypted elsewhere: the flow ends on its unlock card, and after the
// password its sealed note reads. The library was built over the locked vault, its notes all placeholders whose
// button did nothing, until a restart.
TEST_F(NotesDailyUseRoad, AFirstRunIntoAnEncryptedVaultUnlocksAndReadsItsSealedNote)
{
    const QString vault = home + QStringLiteral("/notes");
    const SecureBytes key = VaultMasterKey::derive(SecureBytes(QByteArray::fromHex("0c1d2e3f405162738495a6b7c8d9eafb")))
                                .value();
    const auto blob = VaultMasterKey::wrap(
        key, QByteArrayView(kNotesPassword), {}, VaultKDFParams::current(), VaultKDFFloor::production());
    QDir().mkpath(vault);
    ASSERT_TRUE(VaultKeyFile::write(blob.value(), vault));
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Plans.mdlock"),
        VaultCryptoEnvelope::seal(QByteArrayView("---\ntitle: Plans\n---\nThe sealed plan for the spring\n"), key)
            .value()));
    // The cleanup tool is found where the provider page looks for it.
    QDir().mkpath(home + QStringLiteral("/.local/bin"));
    ASSERT_TRUE(QFile::link(fakeClaude.path(), home + QStringLiteral("/.local/bin/claude")));

    launchWith(QJsonObject {});
    next("welcome");
    if (app->waitShown(object(QStringLiteral("onboarding.language")), 3000))
        next("language");
    clickOn(object(QStringLiteral("providerCard.claude")), "Claude Code");
    next("provision_ai");
    typeInto(QStringLiteral("vaultFolderField"), QString());
    desk->chord(0x60, {Desk::kShift}); // "~"
    desk->type(QStringLiteral("/notes"));
    next("vault");
    next("permissions");
    clickOn(object(QStringLiteral("continueWithoutAccount")), "continue without an account");
    next("done");

    // The unlock card, and no library over the locked vault before it.
    ASSERT_TRUE(logged(QStringLiteral("main window: showing unlock"))) << app->dump();
    const QString log = app->log();
    EXPECT_FALSE(log.left(log.indexOf(QStringLiteral("main window: showing unlock")))
                     .contains(QStringLiteral("main window: showing browser")))
        << log.toStdString();
    typeInto(QStringLiteral("vaultPassword"), QLatin1String(kNotesPassword));
    desk->chord(Desk::kReturn);
    ASSERT_TRUE(logged(QStringLiteral("main window: showing browser"))) << app->dump();
    clickOn(
        [](const Shown& s) { return (s.kind == "item" || s.kind == "widget") && s.name == "All Notes"; }, "All Notes");
    clickOn(noteRow(QStringLiteral("Plans")), "Plans");
    EXPECT_TRUE(waitText(QStringLiteral("The sealed plan for the spring"))) << app->dump();
    EXPECT_FALSE(app->map().first(object(QStringLiteral("lockedNoteReader")))) << app->dump();
    // Nothing the first run wrote went into the encrypted vault in the clear.
    for (const QString& file : filesUnder(vault, QStringLiteral("*.md")))
        ADD_FAILURE() << "plain note in the encrypted vault: " << file.toStdString();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

namespace {

const QByteArray kPlan = "---\ntitle: Plan\n---\nThe plan for the quarter\n";
const QByteArray kKickoff = "---\ntitle: Kickoff\n---\nSee [[Plan]]\n\nThe kickoff is on Monday\n";

// An onboarded user's vault of two notes, one linking the other.
class NotesVaultRoad : public NotesDailyUseRoad {
protected:
    void SetUp() override
    {
        NotesDailyUseRoad::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        vault = test::makeTempDir(QStringLiteral("vault"));
        plan = vault + QStringLiteral("/Plan.md");
        kickoff = vault + QStringLiteral("/Kickoff.md");
        ASSERT_TRUE(writeText(plan, kPlan) && writeText(kickoff, kKickoff));
        launchWith({{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true}});
        ASSERT_TRUE(app->waitUntilShown()) << app->dump();
        ASSERT_TRUE(test::waitFor(
            [&] {
                const std::optional<Shown> w = app->mainWindow();
                const unsigned id = w ? w->window.toUInt(nullptr, 16) : 0;
                return w && desk->viewable(id) && desk->origin(id) == w->rect.topLeft();
            },
            uiBudget(10000)))
            << app->dump();
    }
    static std::function<bool(const Shown&)> editor()
    {
        return [](const Shown& s) {
            return s.kind == QLatin1String("widget") && s.cls == QLatin1String("DropAwareTextView");
        };
    }
    static std::function<bool(const Shown&)> selectedTab(const QString& title)
    {
        return [title](const Shown& s) { return s.kind == QLatin1String("tab") && s.name == title && s.has("selected"); };
    }
    bool hasKeyboard()
    {
        const ShownMap m = app->map();
        const std::optional<Shown> field = m.first(editor());
        return field && desk->inputFocus() == field->window.toUInt(nullptr, 16)
            && m.first([&](const Shown& s) { return s.has("focus") && field->rect.contains(s.rect); }).has_value();
    }
    void openFromList(const QString& title)
    {
        for (int attempt = 0; attempt < 4 && !app->map().first(selectedTab(title)); ++attempt) {
            desk->chord('l', {Desk::kControl, 0xffe9 /* Alt_L */});
            clickOn(noteRow(title), qPrintable(title));
            test::waitFor([&] { return app->map().first(selectedTab(title)).has_value(); }, uiBudget(2500));
        }
        ASSERT_TRUE(app->map().first(selectedTab(title))) << app->dump();
        ASSERT_TRUE(app->waitSettled(editor())) << app->dump();
    }
    // A click into the note's first line until the editor has the keyboard, then the caret to the note's end.
    void caretToEnd()
    {
        for (int attempt = 0; attempt < 4 && !hasKeyboard(); ++attempt) {
            const std::optional<Shown> found = app->waitSettled(editor());
            ASSERT_TRUE(found) << app->dump();
            desk->click(found->rect.topLeft() + QPoint(40, 12));
            test::waitFor([&] { return hasKeyboard(); }, uiBudget(2500));
        }
        ASSERT_TRUE(hasKeyboard()) << "the editor never took the keyboard\n" << app->dump();
        desk->chord(Desk::kEnd, {Desk::kControl});
    }

    QString vault;
    QString plan;
    QString kickoff;
};

} // namespace

// The first line ends with a link; a click far to its right, the caret elsewhere, maps to the link's last letter.
// It opened the linked note, and the words typed next went into no file.
TEST_F(NotesVaultRoad, AClickPastTheEndOfALinkPlacesTheCaretAndTheTypingLandsThere)
{
    openFromList(QStringLiteral("Kickoff"));
    caretToEnd();
    const std::optional<Shown> text = app->waitSettled(editor());
    ASSERT_TRUE(text);
    desk->click(text->rect.topLeft() + QPoint(std::min(445, text->rect.width() - 20), 25));
    test::waitFor([] { return false; }, 600);
    EXPECT_TRUE(app->map().first(selectedTab(QStringLiteral("Kickoff")))) << app->dump();
    EXPECT_FALSE(app->log().contains(QStringLiteral("note opened: Plan.md"))) << app->log().toStdString();
    desk->type(QStringLiteral(" and the agenda"));
    EXPECT_TRUE(test::waitFor([&] { return readText(kickoff).contains("See [[Plan]] and the agenda\n"); }, 8000))
        << readText(kickoff).toStdString() << app->dump();
    EXPECT_EQ(readText(plan), QString::fromUtf8(kPlan));

    // On the link's own word, the caret elsewhere, the click opens the linked note, and the keys typed straight
    // after go into it: none is lost while the page changes.
    desk->chord(Desk::kEnd, {Desk::kControl});
    test::waitFor([] { return false; }, 400);
    desk->click(text->rect.topLeft() + QPoint(120, 25)); // on "Plan", after "See "
    ASSERT_TRUE(app->waitShown(selectedTab(QStringLiteral("Plan")))) << app->dump();
    // The linked note's editor takes the keyboard by itself, with no click into it.
    ASSERT_TRUE(test::waitFor([&] { return hasKeyboard(); }, uiBudget(5000))) << app->dump();
    desk->type(QStringLiteral(" noted"));
    EXPECT_TRUE(test::waitFor([&] { return readText(plan).contains("noted"); }, 8000))
        << readText(plan).toStdString() << readText(kickoff).toStdString() << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// A list typed at the end of a note, ended with Return on its empty item, then a paragraph: the saved file reads
// as a list and a paragraph after it, not a paragraph inside the last item.
TEST_F(NotesVaultRoad, AParagraphTypedAfterAListIsSavedApartFromIt)
{
    openFromList(QStringLiteral("Kickoff"));
    caretToEnd();
    desk->chord(Desk::kReturn);
    desk->type(QStringLiteral("- milk"));
    desk->chord(Desk::kReturn);
    desk->type(QStringLiteral("eggs"));
    desk->chord(Desk::kReturn);
    desk->chord(Desk::kReturn);
    desk->type(QStringLiteral("Then the shop"));
    ASSERT_TRUE(test::waitFor([&] { return readText(kickoff).contains("Then the shop"); }, 8000))
        << readText(kickoff).toStdString() << app->dump();
    const QString html = test::gfmFlat(readText(kickoff));
    EXPECT_TRUE(html.contains(QStringLiteral("<li>eggs</li></ul><p>Then the shop</p>")))
        << readText(kickoff).toStdString() << html.toStdString() << app->log().toStdString();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// "/" at the end of a note and a click on the menu's "Heading 2" row: the line becomes a heading, and the words typed
// next go into it. The click closed the menu, left the slash in the text and took the keyboard away from the note.
TEST_F(NotesVaultRoad, AClickOnASlashMenuRowAppliesItAndTheTypingGoesOn)
{
    openFromList(QStringLiteral("Kickoff"));
    caretToEnd();
    desk->chord(Desk::kReturn);
    desk->type(QStringLiteral("/"));
    const auto headingRow = [](const Shown& s) {
        return s.kind == QLatin1String("widget") && s.object == QLatin1String("rowLabel")
            && s.text == QLatin1String("Heading 2");
    };
    const std::optional<Shown> row = app->waitSettled(headingRow);
    ASSERT_TRUE(row) << app->dump();
    desk->click(row->center());
    ASSERT_TRUE(app->waitGone(headingRow)) << app->dump();
    desk->type(QStringLiteral("Beans"));
    EXPECT_TRUE(test::waitFor([&] { return readText(kickoff).contains("\n## Beans"); }, 8000))
        << readText(kickoff).toStdString() << app->dump();
    EXPECT_FALSE(readText(kickoff).contains(QLatin1Char('/'))) << readText(kickoff).toStdString();
    EXPECT_TRUE(hasKeyboard()) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// The palette opened with Ctrl+K and closed with Escape: the very next click, on a sidebar row, does what it says.
// It was lost, on a sidebar row, the search field and the settings rail alike.
TEST_F(NotesVaultRoad, TheFirstClickAfterThePaletteClosesWithEscapeIsNotLost)
{
    const auto palette = [](const Shown& s) { return s.kind == QLatin1String("widget") && s.cls == "CommandPaletteView"; };
    const auto allNotes = [](const Shown& s) {
        return s.kind == QLatin1String("item") && s.object == QLatin1String("sidebarEntries") && s.name == "All Notes";
    };
    const auto listShown = [&] { return !app->map().all([](const Shown& s) { return s.kind == "row"; }).isEmpty(); };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Home first, so the list is not already in front.
        clickOn([](const Shown& s) { return s.kind == "item" && s.object == "sidebarEntries" && s.name == "Home"; },
            "Home");
        ASSERT_TRUE(test::waitFor([&] { return !listShown(); }, uiBudget(5000))) << app->dump();
        for (int attempt = 0; attempt < 4 && !app->map().first(palette); ++attempt) {
            desk->chord('k', {Desk::kControl});
            app->waitShown(palette, 2500);
        }
        ASSERT_TRUE(app->map().first(palette)) << "Ctrl+K opened nothing\n" << app->dump();
        desk->chord(Desk::kEscape);
        ASSERT_TRUE(app->waitGone(palette)) << app->dump();
        const std::optional<Shown> row = app->waitSettled(allNotes);
        ASSERT_TRUE(row) << app->dump();
        desk->click(row->center());
        EXPECT_TRUE(test::waitFor(listShown, uiBudget(3000))) << "the click after Escape was lost\n" << app->dump();
    }
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// An encrypted vault of two notes, one linking the other: after Lock Now and the password again, the note opened
// first shows its tag pill and its backlink count as the button that lists the linking note. The count came back
// as plain text (the rows were read from a graph not yet rebuilt) and the tag pill was gone until the note was
// opened again.
TEST_F(NotesDailyUseRoad, AfterLockNowAndUnlockingTheOpenedNoteShowsItsTagAndItsBacklinks)
{
    const QString vault = home + QStringLiteral("/sealed");
    const SecureBytes key = VaultMasterKey::derive(SecureBytes(QByteArray::fromHex("5a6b7c8d9eafb0c1d2e3f40516273849")))
                                .value();
    const auto blob = VaultMasterKey::wrap(
        key, QByteArrayView(kNotesPassword), {}, VaultKDFParams::current(), VaultKDFFloor::production());
    QDir().mkpath(vault);
    ASSERT_TRUE(VaultKeyFile::write(blob.value(), vault));
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Plan.mdlock"),
        VaultCryptoEnvelope::seal(QByteArrayView("---\ntitle: Plan\ntags: [harbour]\n---\nThe plan\n"), key).value()));
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Kickoff.mdlock"),
        VaultCryptoEnvelope::seal(QByteArrayView("---\ntitle: Kickoff\n---\nSee [[Plan]]\n"), key).value()));
    launch(vault, "unlock");
    ASSERT_NO_FATAL_FAILURE(unlockWith(QLatin1String(kNotesPassword)));

    // The reading layout's chip or the tags editor's pill, whichever layout the note opens in.
    const auto tagPill = [](const Shown& s) {
        return (s.object == QLatin1String("tagChip") || s.object == QLatin1String("tagPill")) && !s.rect.isEmpty();
    };
    const auto backlinksButton = [](const Shown& s) {
        return s.kind == QLatin1String("widget") && s.object == QLatin1String("backlinksButton") && !s.rect.isEmpty()
            && s.text == QLatin1String("1 backlink");
    };
    const auto openPlan = [&] {
        const auto allNotes = [](const Shown& s) {
            return (s.kind == "item" || s.kind == "widget") && s.name == "All Notes";
        };
        clickOn(allNotes, "All Notes");
        clickOn(noteRow(QStringLiteral("Plan")), "Plan");
        ASSERT_TRUE(waitText(QStringLiteral("The plan"))) << app->dump();
    };
    ASSERT_NO_FATAL_FAILURE(openPlan());
    ASSERT_TRUE(app->waitShown(tagPill, 20000)) << app->dump();
    ASSERT_TRUE(app->waitShown(backlinksButton, 20000)) << app->dump();

    ASSERT_NO_FATAL_FAILURE(openSettingsSection(QStringLiteral("Privacy")));
    ASSERT_TRUE(bringIntoView(object(QStringLiteral("encryptionLockNow")))) << app->dump();
    clickOn(object(QStringLiteral("encryptionLockNow")), "Lock Now");
    ASSERT_TRUE(logged(QStringLiteral("vault relock: dropped in-memory key on userRequested"))) << app->dump();
    ASSERT_NO_FATAL_FAILURE(unlockWith(QLatin1String(kNotesPassword)));
    if (app->waitShown(object(QStringLiteral("settingsPaneTitle")), 3000))
        desk->chord(Desk::kEscape);
    ASSERT_NO_FATAL_FAILURE(openPlan());
    EXPECT_TRUE(app->waitShown(tagPill, 20000)) << "the tag pill is gone after the unlock\n" << app->dump();
    EXPECT_TRUE(app->waitShown(backlinksButton, 20000))
        << "the backlink count is not the button that lists the linking note\n"
        << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}
