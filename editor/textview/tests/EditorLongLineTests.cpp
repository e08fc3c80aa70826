#include "editor/textview/MarkdownTextView.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// Milliseconds from the text handed to the editor to its first paint in a shown window.
qint64 openTime(const QString& text)
{
    QElapsedTimer timer;
    timer.start();
    MarkdownTextView editor;
    editor.setText(text);
    editor.resize(800, 500);
    editor.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QApplication::processEvents();
    return timer.elapsed();
}

} // namespace

// A line of unclosed link, emphasis or code markers after an embed froze the window for seconds, four times as
// long at each doubling: every style run was asked at every cut of the line, and the toolkit's word wrap measured
// the whole unbreakable rest of the line again for each line it cut from it. Each now opens in a few times the
// time of prose of its size (run by run it is styled text, prose is not).
TEST(EditorWindow, ALineOfUnclosedMarkersOpensInAboutTheTimeOfProseOfItsSize)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb";
    const int size = 40000;
    const QString embed = u"![[pic.png]] "_qs;
    auto line = [&](QStringView piece) { return embed + piece.toString().repeated(size / int(piece.size())); };
    openTime(line(u"warm up ")); // fonts and caches
    const qint64 prose = openTime(line(u"word "));
    const QStringView pieces[] = {u"[", u"[[x ", u"![[x ", u"[[x]", u"[a](", u"**a*", u"`a", u"**[[x "};
    for (const QStringView piece : pieces) {
        const qint64 took = openTime(line(piece));
        // Before, "[" took about 50 times prose's time here, "`a" about a thousand.
        EXPECT_LT(double(took), 8.0 * double(prose) + 300 * test::timingScale())
            << piece.toString().toStdString() << ": " << took << " ms, prose " << prose << " ms";
    }
}
