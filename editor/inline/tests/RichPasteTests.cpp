#include "editor/inline/RichPaste.h"
#include "editor/inline/RtfToHtml.h"
#include "testing/QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(RichPaste, OrderOfTheFlavours)
{
    QMimeData html;
    html.setHtml(u"<ul><li>a</li></ul>"_qs);
    html.setText(u"a"_qs);
    EXPECT_EQ(RichPaste::markdown(html), u"- a");

    // HTML that renders to nothing: the plain text is tried as a list, then as a table.
    QMimeData sheet;
    sheet.setData(u"text/html"_qs, QByteArray("<!-- only a comment -->"));
    sheet.setText(u"a\tb\n1\t2"_qs);
    EXPECT_EQ(RichPaste::markdown(sheet), u"| a | b |\n| --- | --- |\n| 1 | 2 |");
    QMimeData bullets;
    bullets.setData(u"text/html"_qs, QByteArray("<style>x</style>"));
    bullets.setText(u"• one\n• two"_qs);
    EXPECT_EQ(RichPaste::markdown(bullets), u"- one\n- two");

    // HTML that is not UTF-8 goes through the editor's rich-text reader.
    QMimeData latin;
    latin.setData(u"text/html"_qs, QByteArray("<b>caf\xe9</b> x"));
    latin.setText(u"plain"_qs);
    const auto read = RichPaste::markdown(latin);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->startsWith(u"**caf") && read->endsWith(u"** x")) << read->toStdString();

    // Plain text alone is not a rich paste.
    QMimeData plain;
    plain.setText(u"• one"_qs);
    EXPECT_FALSE(RichPaste::markdown(plain));
}

namespace {

const QByteArray kLetter = "{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 Hello {\\b bold} and {\\i slanted}\\par}";

// PATH for one scope: the converter is looked up there.
class PathScope {
public:
    explicit PathScope(const QString& path)
        : m_saved(qgetenv("PATH"))
    {
        qputenv("PATH", path.toLocal8Bit());
    }
    ~PathScope() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

} // namespace

// A clipboard with rich text and no HTML (a word processor, a mail program) pastes as Markdown through unrtf, and
// as plain text where unrtf is absent or the rich text is past the size bound.
TEST(RichPaste, RichTextOnlyClipboardsGoThroughTheConverter)
{
    ASSERT_TRUE(RtfToHtml::available()) << "unrtf is installed by scripts/install-deps.sh";
    QMimeData letter;
    letter.setData(u"text/rtf"_qs, kLetter);
    letter.setText(u"Hello bold and slanted"_qs);
    EXPECT_EQ(RichPaste::markdown(letter), u"Hello **bold** and *slanted*");

    QMimeData other;
    other.setData(u"application/rtf"_qs, kLetter);
    EXPECT_EQ(RichPaste::markdown(other), u"Hello **bold** and *slanted*");

    // No picture is written beside the work: the converter runs in a scratch folder with pictures off.
    const QString here = QDir::currentPath();
    const QStringList before = QDir(here).entryList(QDir::Files);
    QMimeData picture;
    picture.setData(u"text/rtf"_qs,
        "{\\rtf1\\ansi Look {\\b here}{\\pict\\pngblip\\picw1\\pich1 89504e470d0a1a0a0000000d49484452}\\par}");
    EXPECT_TRUE(RichPaste::markdown(picture).value_or(QString()).contains(u"**here**"));
    EXPECT_EQ(QDir(here).entryList(QDir::Files), before);

    // A word processor's bulleted list (its items come out of the converter as a bullet and spaces) becomes a
    // Markdown list, ended before the next paragraph.
    QMimeData list;
    list.setData(u"text/rtf"_qs,
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}{\\f1 OpenSymbol;}}\n{\\pard {\\b Title}\\par}\n"
        "{\\pard{\\pntext\\f1 \\u8226?\\tab}{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb \\u8226?}}\\fi-360\\li720 first item\\par}\n"
        "{\\pard{\\pntext\\f1 \\u8226?\\tab}\\fi-360\\li720 second {\\i item}\\par}\n{\\pard After the list\\par}\n}");
    list.setText(u"Title\n\u2022\tfirst item\n\u2022\tsecond item\nAfter the list"_qs);
    EXPECT_EQ(RichPaste::markdown(list), u"**Title**\n- first item\n- second *item*\n\nAfter the list");

    QMimeData huge;
    huge.setData(u"text/rtf"_qs, "{\\rtf1 {\\b x}" + QByteArray(RtfToHtml::maxInputBytes, 'a') + "}");
    huge.setText(u"x"_qs);
    EXPECT_FALSE(RichPaste::markdown(huge));

    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const PathScope noConverter(empty.path());
    EXPECT_FALSE(RtfToHtml::available());
    EXPECT_FALSE(RichPaste::markdown(letter));
}

// A converter that never answers is stopped at the time bound, and the paste goes on as plain text.
TEST(RichPaste, AHungConverterIsStoppedInTime)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    QFile script(bin.filePath(u"unrtf"_qs));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 60\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    const PathScope hung(bin.path() + u":/usr/bin:/bin"_qs);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(RtfToHtml::convert(kLetter));
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(RtfToHtml::timeLimit).count() + 3000);
}
