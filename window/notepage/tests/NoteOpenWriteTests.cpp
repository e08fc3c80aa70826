#include "testing/TestEnv.h"
#include "vault/FrontmatterBlock.h"
#include "vault/notes/NoteEditWrite.h"
#include "vault/notes/NoteOpeningPane.h"
#include "vault/tests/VaultFixture.h"
#include "window/notepage/LiveDraftAutosave.h"
#include "window/notepage/tests/VirtualClock.h"
#include "window/notepage/views/NotePageViews.h"
#include "editor/textview/DropAwareTextView.h"
#include "editor/textview/MarkdownTextView.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The page's body of a note file: the text after its frontmatter, as the vault loads it.
QString bodyOf(const QByteArray& bytes)
{
    const QString raw = QString::fromUtf8(bytes);
    const FrontmatterBlock block = FrontmatterBlock::locate(raw);
    return block.present && block.closed ? raw.mid(block.bodyBegin) : raw;
}

// One note open on the note page: the editor host bound to a live draft, the debounced autosave on a virtual
// clock, and the guarded write to the note's file when the draft differs from the body that was loaded.
struct OpenNote {
    test::VirtualClock clock;
    NotePageView page {ColorScheme::light};
    QString path;
    QString loaded;
    QString draft;
    QStringList edits;
    int saves = 0;
    LiveDraftAutosave autosave {clock,
        {[this] { return draft != loaded; }, [] { }, [] { }, [this] {
             ++saves;
             QString saved;
             if (NoteEditWrite::write(draft, QStringLiteral("Note"), {}, path, path, std::nullopt, loaded, &saved)
                 == NoteEditWrite::Outcome::written)
                 loaded = saved;
         }}};

    OpenNote(const QString& notePath, const QString& root) : path(notePath)
    {
        loaded = bodyOf(bytesOf(path));
        draft = loaded;
        NotePageView::Hooks hooks;
        hooks.onEdited = [this](const QString& text) {
            edits.append(text);
            draft = text;
            autosave.schedule();
        };
        page.setHooks(hooks);
        page.resize(700, 500);
        page.show();
        page.showEditor(path, draft, true, root, {});
    }
    MarkdownTextView* editor() const
    {
        return page.editor() && page.openingPane()->showsEditor() ? page.editor() : nullptr;
    }
};

} // namespace

TEST(NoteOpenWrite, OpeningANoteAndNotTouchingItLeavesItsFileAsItWas)
{
    const char* toggle = "<details>\n<summary>Steps</summary>\nstep one\n</details>\n";
    const struct {
        const char* name;
        QByteArray bytes;
        bool rememberFold = false;
        bool opensFolded = false;
    } cases[] = {
        {"plain, trailing newline", "# Plan\nfirst line\n"},
        {"plain, no trailing newline", "# Plan\nfirst line"},
        {"frontmatter", "---\ntitle: Plan\ntags: [a]\n---\n# Plan\n- [ ] task\n"},
        {"CRLF line ends", "---\r\ntitle: Plan\r\n---\r\n# Plan\r\nfirst line\r\n\r\n- item\r\n"},
        {"toggle that starts folded",
            "Intro\n<details>\n<summary>Show raw transcript</summary>\nraw words\n</details>\nafter\n", false, true},
        {"stored fold memory", QByteArray("Intro\n") + toggle + "## Heading\nbody\n", true, true},
        {"text the editor would tidy", "#Heading\n*  loose list\n| a | b |\n|---|---|\n| 1 | 2 |\n\n\n\n---\n  "},
        {"empty note", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FixtureVault vault;
        const QString path = vault.write("Plan.md", c.bytes);
        if (c.rememberFold) {
            // A first opening folds the toggle, which the vault remembers for the note.
            OpenNote first(path, vault.root);
            ASSERT_TRUE(test::waitFor([&] { return first.editor() != nullptr; }));
            first.editor()->textView().toggleFold(0);
            ASSERT_TRUE(first.editor()->collapsedToggles().contains(0));
        }
        OpenNote note(path, vault.root);
        ASSERT_TRUE(test::waitFor([&] { return note.editor() != nullptr; }));
        EXPECT_EQ(note.editor()->collapsedToggles().contains(0), c.opensFolded);
        // Let the editor settle (restyles, chrome, the caret leaving folded text), then run the save window.
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(30);
            note.clock.advance(LiveDraftAutosave::debounceMs);
        }
        // The page hands the keyboard to a note opened from outside: focus, caret at the end.
        note.page.activateWindow();
        DropAwareTextView& view = note.editor()->textView();
        view.setFocus();
        view.setSelectedRange(TextRange(int(view.string().size()), 0));
        // An input method resetting on focus: an empty commit over an empty range changes no character.
        QInputMethodEvent reset;
        reset.setCommitString(QString(), -1, 0);
        QApplication::sendEvent(&view, &reset);
        QTest::qWait(30);
        note.clock.advance(2 * LiveDraftAutosave::debounceMs);
        EXPECT_TRUE(note.edits.isEmpty()) << qPrintable(note.edits.value(0));
        EXPECT_EQ(note.saves, 0);
        EXPECT_FALSE(note.autosave.pending());
        EXPECT_EQ(bytesOf(path), c.bytes);
    }
}

TEST(NoteOpenWrite, ARealEditIsStillSavedOnceAfterThePause)
{
    test::FixtureVault vault;
    const QString path = vault.write("Plan.md", "# Plan\nfirst line\n");
    OpenNote note(path, vault.root);
    ASSERT_TRUE(test::waitFor([&] { return note.editor() != nullptr; }));
    DropAwareTextView& view = note.editor()->textView();
    view.setFocus();
    view.setSelectedRange(TextRange(int(view.string().size()), 0));
    QTest::keyClicks(&view, "more");
    ASSERT_FALSE(note.edits.isEmpty());
    EXPECT_EQ(note.edits.last(), "# Plan\nfirst line\nmore");
    note.clock.advance(LiveDraftAutosave::debounceMs - 1);
    EXPECT_EQ(note.saves, 0);
    note.clock.advance(1);
    EXPECT_EQ(note.saves, 1);
    EXPECT_TRUE(QString::fromUtf8(bytesOf(path)).contains("first line\nmore"));

    // Typing a letter and taking it back leaves the draft as the last save left it: no further edit is reported.
    const int reported = int(note.edits.size());
    QTest::keyClick(&view, Qt::Key_X);
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(note.edits.size(), reported + 2);
    EXPECT_EQ(note.edits.last(), "# Plan\nfirst line\nmore");
}
