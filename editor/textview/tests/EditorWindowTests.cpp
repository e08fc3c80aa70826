#include "editor/textview/MarkdownTextView.h"

#include "platform/settings/UserDefaults.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/notes/tests/NotesFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;
using test::waitFor;

// A note opened in a real editor window, typed into with keys, and saved through the guarded save.
TEST(EditorWindow, TypeDeleteEnterPasteUndoAndSaveANote)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    test::NotesVault vault;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    const QString note = vault.write(QStringLiteral("Plan.md"), "---\ntitle: Plan\n---\n# Plan\n");
    VaultBrowserModel model;
    model.reload();
    ASSERT_TRUE(waitFor([&] { return model.lastScanCompleted().has_value() && model.reloadsInFlight() == 0; }));
    model.setSelectedID(note);
    model.loadBody();
    ASSERT_TRUE(waitFor([&] { return !model.bodyLoadPending() && model.noteBody().origin == note; }));

    MarkdownTextView editor;
    QString bound;
    QObject::connect(&editor, &MarkdownTextView::textEdited, [&](const QString& text) { bound = text; });
    editor.setVaultRoot(vault.root);
    editor.setFoldMemoryKey(QStringLiteral("Plan.md"));
    editor.setText(model.noteBody().text);
    editor.resize(800, 500);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    DropAwareTextView& view = editor.textView();
    view.setFocus();
    QApplication::processEvents();
    const QString opened = view.string();
    view.setSelectedRange(TextRange(opened.size(), 0));

    // A bullet with bold text, concealed once the caret leaves the line.
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClicks(&view, QStringLiteral("- first **bold** item"));
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Return); // the list continued; Return on the empty item ends it
    QTest::keyClicks(&view, QStringLiteral("second"));
    // The list ended with a blank line under it; Backspace twice at the start of the plain line takes the blank
    // line, then joins the line to the item above.
    EXPECT_TRUE(view.string().endsWith(QStringLiteral("item\n\nsecond"))) << view.string().toStdString();
    view.setSelectedRange(TextRange(view.string().lastIndexOf(QStringLiteral("second")), 0));
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_TRUE(view.string().endsWith(QStringLiteral("item\nsecond"))) << view.string().toStdString();
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.lastConsumedBy(), QStringLiteral("applyBackspaceChain")); // joins the item above
    // The line feed goes and nothing takes its place.
    EXPECT_TRUE(view.string().endsWith(QStringLiteral("itemsecond"))) << view.string().toStdString();
    // Undo brings the line break back.
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(view.string().endsWith(QStringLiteral("item\nsecond")));
    // Paste plain text at the end.
    QGuiApplication::clipboard()->setText(QStringLiteral(" pasted"));
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    // Return at the start of the heading pushes it down and leaves an empty heading above; Backspace there
    // demotes the empty heading.
    view.setSelectedRange(TextRange(2, 0));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.lastConsumedBy(), QStringLiteral("applyEnterChain"));
    view.setSelectedRange(TextRange(2, 0));
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.lastConsumedBy(), QStringLiteral("applyBackspaceChain"));
    QApplication::processEvents();

    const QString expected = u'\n' + opened + QStringLiteral("\n- first **bold** item\nsecond pasted");
    EXPECT_EQ(view.string(), expected);
    EXPECT_EQ(bound, expected); // the binding follows every edit
    // The bold delimiters are concealed off the caret line (the restyle marked them).
    EXPECT_FALSE(view.lineLocalEmphasisDelimiterRanges(int(expected.indexOf(QStringLiteral("**")))).empty());

    std::optional<NoteSaveResultPolicy::Presentation> result;
    model.saveEdit(bound, QStringLiteral("Plan"), {}, note, model.externalEditBaseline().lastSeenBody,
        [&](NoteSaveResultPolicy::Presentation p) { result = p; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->saved);
    VaultBrowserModel::waitForFileWork();
    const QString onDisk = vault.text(QStringLiteral("Plan.md"));
    EXPECT_TRUE(onDisk.contains(QStringLiteral("- first **bold** item\nsecond pasted"))) << onDisk.toStdString();
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
}

// The block, table and inline layers through the same real window: a list continued with Return, a table from
// the slash menu filled cell by cell with Tab, a toggle from the slash menu folded; saved and read back.
TEST(EditorWindow, ListTableAndToggleThroughTheRealLayersAndSaveANote)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    test::NotesVault vault;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    const QString note = vault.write(QStringLiteral("Layers.md"), "# Layers\n");
    VaultBrowserModel model;
    model.reload();
    ASSERT_TRUE(waitFor([&] { return model.lastScanCompleted().has_value() && model.reloadsInFlight() == 0; }));
    model.setSelectedID(note);
    model.loadBody();
    ASSERT_TRUE(waitFor([&] { return !model.bodyLoadPending() && model.noteBody().origin == note; }));

    MarkdownTextView editor;
    QString bound;
    QObject::connect(&editor, &MarkdownTextView::textEdited, [&](const QString& text) { bound = text; });
    editor.setVaultRoot(vault.root);
    editor.setText(model.noteBody().text);
    editor.resize(800, 500);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    DropAwareTextView& view = editor.textView();
    view.setFocus();
    QApplication::processEvents();
    view.setSelectedRange(TextRange(int(view.string().size()), 0));

    // Return on a list item continues the list; Return on the empty item ends it.
    QTest::keyClicks(&view, QStringLiteral("- one"));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.lastConsumedBy(), QStringLiteral("listContinuation"));
    QTest::keyClicks(&view, QStringLiteral("two"));
    EXPECT_TRUE(view.string().endsWith(QStringLiteral("- one\n- two"))) << view.string().toStdString();
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(view.string().endsWith(QStringLiteral("- "))) << view.string().toStdString();
    const QString afterList = view.string();

    // "/" at a line start opens the slash menu; the query filters it; Return inserts the table.
    QTest::keyClicks(&view, QStringLiteral("/table"));
    ASSERT_TRUE(editor.coordinator().slashMenuState().has_value());
    EXPECT_EQ(editor.coordinator().slashMenuState()->query, QStringLiteral("table"));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(editor.coordinator().slashMenuState().has_value());
    EXPECT_TRUE(view.string().contains(QStringLiteral("| --- | --- | --- |"))) << view.string().toStdString();
    EXPECT_FALSE(view.string().contains(QStringLiteral("/table")));
    // Typing lands in the first cell (right after its pipe); Tab jumps to the next one.
    QTest::keyClicks(&view, QStringLiteral("a"));
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClicks(&view, QStringLiteral("b"));
    const QStringList lines = view.string().split(u'\n');
    const qsizetype header = lines.indexOf(QStringLiteral("| --- | --- | --- |")) - 1;
    ASSERT_GE(header, 0);
    EXPECT_EQ(lines[header].simplified(), QStringLiteral("|a |b | |")) << lines[header].toStdString();

    // A toggle from the slash menu below the table: its title typed, then folded.
    view.setSelectedRange(TextRange(int(view.string().size()), 0));
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClicks(&view, QStringLiteral("/toggle"));
    ASSERT_TRUE(editor.coordinator().slashMenuState().has_value());
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(view.string().contains(QStringLiteral("<details>"))) << view.string().toStdString();
    QTest::keyClicks(&view, QStringLiteral("Later"));
    EXPECT_TRUE(view.string().contains(QStringLiteral("<summary>Later</summary>"))) << view.string().toStdString();
    view.toggleFold(0);
    EXPECT_EQ(editor.collapsedToggles(), QSet<int> {0});
    QApplication::processEvents();

    const QString text = view.string();
    EXPECT_EQ(bound, text);
    EXPECT_TRUE(text.startsWith(afterList));
    std::optional<NoteSaveResultPolicy::Presentation> result;
    model.saveEdit(bound, QStringLiteral("Layers"), {}, note, model.externalEditBaseline().lastSeenBody,
        [&](NoteSaveResultPolicy::Presentation p) { result = p; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->saved);
    VaultBrowserModel::waitForFileWork();
    const QString onDisk = vault.text(QStringLiteral("Layers.md"));
    EXPECT_TRUE(onDisk.contains(QStringLiteral("- one\n- two\n"))) << onDisk.toStdString();
    EXPECT_TRUE(onDisk.contains(lines[header] + u'\n' + QStringLiteral("| --- | --- | --- |"))) << onDisk.toStdString();
    EXPECT_TRUE(onDisk.contains(QStringLiteral("<details>\n<summary>Later</summary>"))) << onDisk.toStdString();
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
}
