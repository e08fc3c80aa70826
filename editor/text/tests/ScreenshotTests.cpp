#include "editor/text/LayoutManager.h"
#include "editor/text/tests/demo/MarkdownDemoView.h"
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

// Share of pixels that differ by more than `threshold` in any channel.
double differingShare(const QImage& a, const QImage& b, int threshold)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                std::abs(qBlue(ra[x]) - qBlue(rb[x]))});
            if (d > threshold)
                ++differing;
        }
    }
    return double(differing) / (a.width() * a.height());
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
    const QString reference = test::sourcePath(QStringLiteral("editor/text/tests/data/markdown_demo.png"));
    if (qEnvironmentVariableIsSet("TOLLVANE_UPDATE_SCREENSHOTS")) {
        QDir().mkpath(QFileInfo(reference).path());
        ASSERT_TRUE(shot.save(reference));
        GTEST_SKIP() << "stored a new reference image at " << reference.toStdString();
    }
    QImage expected(reference);
    ASSERT_FALSE(expected.isNull()) << "missing reference image " << reference.toStdString()
                                    << " (run with TOLLVANE_UPDATE_SCREENSHOTS=1 to create it)";
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shot.size(), expected.size());
    // Antialiasing may differ a little between FreeType builds; layout or concealment faults move whole glyphs.
    const double share = differingShare(shot, expected, 64);
    if (share > 0.004) {
        const QString actual = test::makeTempDir(QStringLiteral("screenshot")) + QStringLiteral("/actual.png");
        shot.save(actual);
        FAIL() << "rendering differs from the reference in " << share * 100 << "% of pixels; actual saved to "
               << actual.toStdString();
    }
}
