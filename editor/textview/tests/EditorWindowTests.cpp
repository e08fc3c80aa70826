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
    QTest::keyClicks(&view, QStringLiteral("second"));
    // Backspace at the start of the plain line joins it to the item above.
    view.setSelectedRange(TextRange(view.string().lastIndexOf(QStringLiteral("second")), 0));
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.lastConsumedBy(), QStringLiteral("applyBackspaceChain")); // joins the item above
    EXPECT_TRUE(view.string().endsWith(QStringLiteral("item second")) || view.string().endsWith(QStringLiteral("itemsecond")));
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
