#include "editor/text/LayoutManager.h"
#include "editor/text/tests/demo/MarkdownDemoView.h"
#include "testing/StoredImage.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QString note = QStringLiteral("# Weekly review\n"
                                    "We shipped the **text layer** and linked [[Editor plan]] from here.\n"
                                    "## Next steps\n"
                                    "Move the caret to see **syntax** return on its line.\n"
                                    "### Notes\n"
                                    "Plain line without marks.\n");

std::unique_ptr<demo::MarkdownDemoView> makeDemo(int caretParagraph)
{
    auto view = std::make_unique<demo::MarkdownDemoView>();
    view->setMarkdown(note);
    view->resize(480, 300);
    view->show();
    view->setSelectedRange(TextRange(view->textStorage().paragraphFullRange(caretParagraph).location, 0));
    QApplication::processEvents();
    view->flushPendingLayout();
    return view;
}

} // namespace

TEST(MarkdownDemo, ConcealsSyntaxOnLinesWithoutTheCaret)
{
    auto view = makeDemo(3);
    const TextStorage& storage = view->textStorage();
    const LayoutManager& layout = view->layoutManager();
    EXPECT_TRUE(layout.isConcealed(0)); // "# " of the first heading
    const int bold = int(storage.string().indexOf(QStringLiteral("**text")));
    EXPECT_TRUE(layout.isConcealed(bold));
    const int link = int(storage.string().indexOf(QStringLiteral("[[")));
    EXPECT_TRUE(layout.isConcealed(link));
    EXPECT_EQ(storage.attribute(TextAttributes::linkKey, link + 2).toString(), QStringLiteral("Editor plan"));
    const int shown = int(storage.string().indexOf(QStringLiteral("**syntax")));
    EXPECT_FALSE(layout.isConcealed(shown)); // the caret's line shows its syntax
    // Moving the caret hides that line's syntax and reveals the new line's.
    view->setSelectedRange(TextRange(bold + 3, 0));
    EXPECT_TRUE(layout.isConcealed(shown));
    EXPECT_FALSE(layout.isConcealed(bold));
}

TEST(MarkdownDemo, TypedSyntaxIsConcealedOnceTheCaretLeaves)
{
    auto view = makeDemo(5);
    const int end = view->textStorage().paragraphContentRange(5).end();
    view->setSelectedRange(TextRange(end, 0));
    view->insertText(QStringLiteral(" **new**"));
    const int star = int(view->string().indexOf(QStringLiteral("**new")));
    EXPECT_FALSE(view->layoutManager().isConcealed(star));
    view->setSelectedRange(TextRange(0, 0));
    EXPECT_TRUE(view->layoutManager().isConcealed(star));
    EXPECT_EQ(view->textStorage().attributes(star + 2).font()->bold(), true);
}

TEST(MarkdownDemo, RendersLikeTheStoredImage)
{
    auto view = makeDemo(3);
    view->clearFocus(); // no blinking caret in the picture
    QApplication::processEvents();
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Antialiasing may differ a little between FreeType builds; layout or concealment faults move whole glyphs.
    EXPECT_TRUE(test::matchesStoredImage(shot, QStringLiteral("editor/text/tests/data/markdown_demo.png"), 0.004));
}
