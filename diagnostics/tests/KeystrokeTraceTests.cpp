#include "diagnostics/KeystrokeTrace.h"
#include "diagnostics/MarrowbeckLog.h"

#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(KeystrokeTrace, KindOfLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "blank"},
        {"   \t ", "blank"},
        {"  # Title", "heading"},
        {"```swift", "fence"},
        {"``not", "text"},
        {"| a | b |", "table"},
        {"> quote", "quote"},
        {"![img](a.png)", "image"},
        {"- [ ] task", "todo"},
        {"- [x] done", "todo"},
        {"---", "divider"},
        {"*****", "divider"},
        {"+++", "divider"},
        {"-*-", "list"},
        {"--", "list"},
        {"- item", "list"},
        {"* item", "list"},
        {"--- ", "list"},
        {"1. item", "text"},
        {"plain words", "text"},
    };
    for (const auto& [line, kind] : cases)
        EXPECT_EQ(KeystrokeTrace::kind(QString::fromUtf8(line)), QString::fromLatin1(kind)) << line;
}

TEST(KeystrokeTrace, MarkerPrefix)
{
    const std::pair<const char*, const char*> cases[] = {
        {"- [ ] task", "-_[_]_"},
        {"  > quote", "__>_"},
        {"word", "none"},
        {"", "none"},
        {"0123456789", "01234567"},
        {"\t1) y", "_1)_"},
        {"- [x] y", "-_[x]_"},
        {"## [X]", "##_[X]"},
    };
    for (const auto& [line, prefix] : cases)
        EXPECT_EQ(KeystrokeTrace::markerPrefix(QString::fromUtf8(line)), QString::fromLatin1(prefix)) << line;
}

TEST(KeystrokeTrace, LineHasTwelveTokensInOrder)
{
    const auto f = KeystrokeTrace::Fields::make(QStringLiteral("deleteBackward"), QStringLiteral("applyPlainDelete"),
        QStringLiteral("# Head\n- [ ] task\nend"), 12, QStringLiteral("none"), false, false, false);
    EXPECT_EQ(KeystrokeTrace::line(f),
        QStringLiteral("[keystroke-trace] deleteBackward consumed-by=applyPlainDelete caret=12 lineKind=todo "
                       "marker=-_[_]_ lineLen=10 caretCol=5 stateBlockSel=none slashMenu=closed chrome=closed "
                       "marked=false"));

    auto open = f;
    open.slashMenuOpen = open.chromeMenuOpen = open.hasMarkedText = true;
    EXPECT_TRUE(KeystrokeTrace::line(open).endsWith(QStringLiteral("slashMenu=open chrome=open marked=true")));
}

TEST(KeystrokeTrace, FieldsTakeTheCaretLineAndClampTheCaret)
{
    const QString text = QStringLiteral("one\ntwo\n");
    const struct {
        int caret;
        const char* kind;
        int lineLength;
        int column;
    } cases[] = {
        {0, "text", 3, 0}, {3, "text", 3, 3}, // at the line feed: still the first line
        {4, "text", 3, 0}, // just after it: the second line
        {8, "blank", 0, 0}, // after the final line feed: the empty last line
        {99, "blank", 0, 0}, // clamped to the end
        {-5, "text", 3, 0}, // clamped to the start
    };
    for (const auto& c : cases) {
        const auto f = KeystrokeTrace::Fields::make(QStringLiteral("insertNewline"), QStringLiteral("h"), text, c.caret,
            QStringLiteral("textCaret"), false, false, false);
        EXPECT_EQ(f.caret, c.caret);
        EXPECT_EQ(f.lineKind, QString::fromLatin1(c.kind)) << c.caret;
        EXPECT_EQ(f.lineLength, c.lineLength) << c.caret;
        EXPECT_EQ(f.caretColumn, c.column) << c.caret;
    }
}

TEST(KeystrokeTrace, GateWritesOneLinePerDeadKeyPlace)
{
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    KeystrokeTrace::EmitGate gate;
    auto f = KeystrokeTrace::Fields::make(
        QStringLiteral("deleteForward"), tag, QStringLiteral("abc"), 1, QStringLiteral("none"), false, false, false);
    EXPECT_EQ(KeystrokeTrace::EmitGate::key(f),
        QStringLiteral("deleteForward|") + tag + QStringLiteral("|1|none|false|false|false"));

    EXPECT_TRUE(KeystrokeTrace::write(gate, f));
    EXPECT_FALSE(KeystrokeTrace::write(gate, f));
    f.caret = 2;
    EXPECT_TRUE(KeystrokeTrace::write(gate, f));
    // the line fields are not part of the key
    f.lineKind = QStringLiteral("other");
    EXPECT_FALSE(KeystrokeTrace::write(gate, f));

    MarrowbeckLog::flush();
    QFile log(MarrowbeckLog::url());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(tag), 2);
}
