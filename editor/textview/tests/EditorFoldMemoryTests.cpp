#include "editor/textview/MarkdownTextView.h"

#include "editor/blocks/FoldMemory.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace tollvane;

namespace {

// Two toggles (the second one starts folded by its title) and two headings.
const QString note = u"<details>\n<summary>Plan</summary>\nplan body\n</details>\n"
                     "<details>\n<summary>Show raw transcript</summary>\nraw\n</details>\n"
                     "# Notes\nfirst\n# Notes\nsecond"_qs;

struct FoldMemoryWiring : ::testing::Test {
    QTemporaryDir vault;
    std::unique_ptr<MarkdownTextView> open(const QString& text = note, const QString& key = u"a.md"_qs)
    {
        auto editor = std::make_unique<MarkdownTextView>();
        editor->resize(700, 500);
        editor->setVaultRoot(vault.path());
        editor->setFoldMemoryKey(key);
        editor->setText(text);
        editor->show();
        QApplication::processEvents();
        return editor;
    }
};

void foldAll(DropAwareTextView& view)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier, u"t"_qs);
    QApplication::sendEvent(&view, &press);
    QApplication::processEvents();
}

} // namespace

TEST_F(FoldMemoryWiring, FoldsComeBackWhenTheNoteReopens)
{
    {
        auto editor = open();
        // Nothing remembered yet: only the toggle written to start folded is folded.
        EXPECT_EQ(editor->textView().state().collapsedToggles, (QSet<int> {1}));
        EXPECT_TRUE(editor->textView().state().collapsedHeadings.isEmpty());
        editor->textView().toggleFold(1);
        editor->textView().toggleFold(0);
        editor->textView().toggleHeadingFold(1);
    }
    auto again = open();
    EXPECT_EQ(again->textView().state().collapsedToggles, (QSet<int> {0}))
        << "the remembered folds win over the title rule";
    EXPECT_EQ(again->textView().state().collapsedHeadings, (QSet<int> {1}));

    // Another note, and an editor without a vault, remember nothing of this one.
    EXPECT_EQ(open(note, u"b.md"_qs)->textView().state().collapsedToggles, (QSet<int> {1}));
    auto loose = std::make_unique<MarkdownTextView>();
    loose->setFoldMemoryKey(u"a.md"_qs);
    loose->setText(note);
    EXPECT_EQ(loose->textView().state().collapsedToggles, (QSet<int> {1}));
    loose->textView().toggleFold(0); // nowhere to write: no effect on the vault's memory
    EXPECT_EQ(open()->textView().state().collapsedToggles, (QSet<int> {0}));

    // Opening the last remembered toggle forgets the note's toggles: the title rule applies again.
    again->textView().toggleFold(0);
    EXPECT_EQ(open()->textView().state().collapsedToggles, (QSet<int> {1}));
}

TEST_F(FoldMemoryWiring, FoldAllOpensWhenAnyIsFoldedMovesTheCaretAndIsRemembered)
{
    auto editor = open();
    DropAwareTextView& view = editor->textView();
    ASSERT_EQ(view.state().collapsedToggles, (QSet<int> {1}));
    foldAll(view);
    EXPECT_TRUE(view.state().collapsedToggles.isEmpty()) << "one folded toggle is enough to open them all";

    const int body = int(note.indexOf(u"plan body"));
    view.setSelectedRange(TextRange(body + 2, 0));
    foldAll(view);
    EXPECT_EQ(view.state().collapsedToggles, (QSet<int> {0, 1}));
    EXPECT_EQ(view.selectedRange(), TextRange(int(note.indexOf(u"Show raw")), 0))
        << "the caret left the hidden body for the next visible line, the next toggle's title";
    EXPECT_EQ(open()->textView().state().collapsedToggles, (QSet<int> {0, 1}));
}

// Ctrl+Return acts on what the caret stands in: a task is ticked, a toggle or a heading folds (and opens again).
TEST_F(FoldMemoryWiring, CtrlReturnTicksAndFolds)
{
    auto editor = open(u"- [ ] task\n"_qs + note);
    DropAwareTextView& view = editor->textView();
    const auto ctrlReturn = [&](const QString& at, int shift) {
        view.setSelectedRange(TextRange(int(view.string().indexOf(at)) + shift, 0));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        QApplication::sendEvent(&view, &press);
        QApplication::processEvents();
    };
    ctrlReturn(u"task"_qs, 2);
    EXPECT_TRUE(view.string().startsWith(u"- [x] task\n")) << view.string().toStdString();
    ctrlReturn(u"plan body"_qs, 1);
    EXPECT_TRUE(view.state().collapsedToggles.contains(0)) << "in a toggle's body: that toggle folds";
    ctrlReturn(u"Plan"_qs, 1);
    EXPECT_FALSE(view.state().collapsedToggles.contains(0)) << "on its title: it opens again";
    ctrlReturn(u"second"_qs, 0);
    EXPECT_EQ(view.state().collapsedHeadings, (QSet<int> {1})) << "under a heading: the heading folds";
    EXPECT_EQ(open(u"- [ ] task\n"_qs + note)->textView().state().collapsedHeadings, (QSet<int> {1}))
        << "and is remembered";
}

// The page's requests are carried out once per token: unfolding is not remembered, a drop inserts its embeds once.
TEST_F(FoldMemoryWiring, FoldExpandAndEmbedDropRequestsOncePerToken)
{
    auto editor = open();
    DropAwareTextView& view = editor->textView();
    view.toggleFold(0);
    view.toggleHeadingFold(0);
    ASSERT_EQ(view.state().collapsedToggles, (QSet<int> {0, 1}));

    editor->setFoldExpandRequest({{0}, {0}, 1});
    EXPECT_EQ(view.state().collapsedToggles, (QSet<int> {1}));
    EXPECT_TRUE(view.state().collapsedHeadings.isEmpty());
    view.toggleFold(0);
    editor->setFoldExpandRequest({{0}, {}, 1});
    EXPECT_EQ(view.state().collapsedToggles, (QSet<int> {0, 1})) << "the same token again does nothing";
    editor->setFoldExpandRequest({{0}, {}, 2});
    EXPECT_EQ(open()->textView().state().collapsedToggles, (QSet<int> {0, 1}))
        << "an unfold for a request is not remembered";

    const QString before = view.string();
    editor->setEmbedDropRequest({{u"photo.png"_qs}, 0, 1});
    const QString after = view.string();
    EXPECT_TRUE(after.contains(u"photo.png")) << after.toStdString();
    editor->setEmbedDropRequest({{u"photo.png"_qs}, 0, 1});
    EXPECT_EQ(view.string(), after) << "inserted once";
    view.undo();
    EXPECT_EQ(view.string(), before) << "one undo step";
}

// A note behind a link out of the vault (the file linked, or a folder on its way) is the vault's for the lists, but
// its folded headings' titles stay out of the vault's fold memory, and nothing is restored for it.
TEST_F(FoldMemoryWiring, ANoteBehindALinkOutOfTheVaultIsNotRemembered)
{
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(outside.path() + u"/folder"_qs));
    ASSERT_TRUE(QFile::link(outside.path() + u"/secret.md"_qs, vault.path() + u"/Linked.md"_qs));
    ASSERT_TRUE(QFile::link(outside.path() + u"/folder"_qs, vault.path() + u"/Elsewhere"_qs));
    const QString heading = u"Salary talks with Dana"_qs;
    const QString text = u"# "_qs + heading + u"\nbody\n"_qs;
    const FoldMemoryStore store(vault.path(), [] { return vaultcrypto::VaultLockState::plaintext(); });
    for (const QString& key : {u"Linked.md"_qs, u"Elsewhere/plan.md"_qs}) {
        SCOPED_TRACE(key.toStdString());
        {
            auto editor = open(text, key);
            editor->textView().toggleHeadingFold(0);
            ASSERT_EQ(editor->textView().state().collapsedHeadings, (QSet<int> {0}));
        }
        QFile memory(store.path());
        if (memory.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(QString::fromUtf8(memory.readAll()).contains(u"Salary"_qs));
        }
        EXPECT_TRUE(store.loadHeadings(key).isEmpty());
        EXPECT_TRUE(open(text, key)->textView().state().collapsedHeadings.isEmpty());
    }
    // A note inside the vault is still remembered.
    open(text, u"Inside.md"_qs)->textView().toggleHeadingFold(0);
    EXPECT_FALSE(store.loadHeadings(u"Inside.md"_qs).isEmpty());
}

// The page names a note by its absolute path. Kept under that name, the folds of a vault renamed or moved were
// lost; they are kept under the note's place inside the vault, and a file written under the absolute name before
// still reads, and loses that name at the note's next save.
TEST_F(FoldMemoryWiring, FoldsFollowAVaultThatIsRenamed)
{
    QTemporaryDir parent;
    const QString before = parent.path() + u"/Notes"_qs;
    const QString after = parent.path() + u"/Renamed"_qs;
    ASSERT_TRUE(QDir().mkpath(before + u"/Projects"_qs));
    const auto openIn = [](const QString& root, const QString& key) {
        auto editor = std::make_unique<MarkdownTextView>();
        editor->resize(700, 500);
        editor->setVaultRoot(root);
        editor->setFoldMemoryKey(key);
        editor->setText(note);
        editor->show();
        QApplication::processEvents();
        return editor;
    };
    const auto plain = [] { return vaultcrypto::VaultLockState::plaintext(); };
    {
        auto editor = openIn(before, before + u"/Projects/a.md"_qs);
        editor->textView().toggleFold(0);
        editor->textView().toggleHeadingFold(1);
    }
    ASSERT_TRUE(QDir().rename(before, after));
    auto moved = openIn(after, after + u"/Projects/a.md"_qs);
    EXPECT_EQ(moved->textView().state().collapsedToggles, (QSet<int> {0, 1}));
    EXPECT_EQ(moved->textView().state().collapsedHeadings, (QSet<int> {1}));

    // Kept under the absolute name by an earlier build.
    const FoldMemoryStore store(after, plain);
    const QString absolute = after + u"/Old.md"_qs;
    ASSERT_TRUE(store.saveHeadings(FoldMemory::headingIdentities({1}, FoldMemory::headingIdents(note)), absolute));
    auto old = openIn(after, absolute);
    EXPECT_EQ(old->textView().state().collapsedHeadings, (QSet<int> {1}));
    old->textView().toggleHeadingFold(0);
    EXPECT_TRUE(store.loadHeadings(absolute).isEmpty()) << "the absolute name stays after a save";
    EXPECT_FALSE(store.loadHeadings(u"Old.md"_qs).isEmpty());
}
