#include "editor/inline/RichPaste.h"
#include "testing/QtPrinters.h"

#include <QMimeData>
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
