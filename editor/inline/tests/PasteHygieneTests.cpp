#include "editor/inline/PasteHygiene.h"
#include "testing/QtPrinters.h"

#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString md(const char16_t* html)
{
    return PasteHygiene::markdown(QString::fromUtf16(html)).value_or(u"<none>"_qs);
}

} // namespace

TEST(PasteHygiene, HtmlToMarkdown)
{
    const struct {
        const char16_t* html;
        const char16_t* markdown;
    } cases[] = {
        {u"  \n ", u"<none>"},
        {u"<!-- x --><script>1</script><style>p{}</style>", u"<none>"},
        {u"<p>Hello <b>world</b></p>", u"Hello **world**"},
        {u"<p>a</p>\n<p>b</p>", u"a\n\nb"},
        {u"<span>Hello </span><a href='u'>world</a>", u"Hello\n\n[world](u)"},
        {u"<b style='font-weight:normal;' id='x'><p>One</p><p>Two</p></b>", u"One\n\nTwo"},
        {u"<b style='font-weight:normal'>text</b>", u"text"},
        {u"<span style='font-weight:700;font-style:italic'>x</span>", u"***x***"},
        {u"<h2>T <span style='font-weight:700'>x</span></h2>", u"## T x"},
        {u"<h2><b>x</b></h2>", u"## **x**"},
        {u"<h5>x</h5>", u"##### x"},
        {u"<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", u"- a\n  - b\n- c"},
        {u"<ol start='3'><li>x</li><li>y</li></ol>", u"3. x\n4. y"},
        {u"<ol start='abc'><li>x</li></ol>", u"1. x"},
        {u"<ol start=' -2'><li>x</li></ol>", u"-2. x"},
        {u"<ul><li><input type='checkbox' checked> done</li><li><input type='CheckBox'>todo</li></ul>",
            u"- [x] done\n- [ ] todo"},
        {u"<ol><li><input type='checkbox'>a</li><li>b</li></ol>", u"- [ ] a\n2. b"},
        {u"<ul><li>a</li><ul><li>b</li></ul></ul>", u"- a"},
        {u"<ul><li><p>One</p><p>Two</p></li></ul>", u"- OneTwo"},
        {u"<pre><code class='hljs language-yaml'>a: 1\n</code></pre>", u"```yaml\na: 1\n```"},
        {u"<pre>a ````b</pre>", u"`````\na ````b\n`````"},
        {u"<pre class='language-x'>y</pre>", u"```\ny\n```"},
        {u"<pre>&lt;b&gt;&amp;</pre>", u"```\n<b>&\n```"},
        {u"<pre></pre>", u"```\n\n```"},
        {u"<table><tr><th>A</th><th>B</th></tr><tr><td>1</td></tr><tr><td>2</td><td>3</td><td>4</td></tr></table>",
            u"| A | B |\n| --- | --- |\n| 1 |  |\n| 2 | 3 |"},
        {u"<table><tbody><tr><td>a|b</td></tr></tbody></table>", u"| a\\|b |\n| --- |"},
        {u"<blockquote><p>One</p><p>Two</p></blockquote>", u"> OneTwo"},
        {u"<blockquote><p>One</p> <p>Two</p></blockquote>", u"> One Two"},
        {u"<blockquote>l1<br>l2</blockquote>", u"> l1\n> l2"},
        {u"<blockquote><hr></blockquote>", u"> ---"},
        {u"<p>a</p><br><p>b</p>", u"a\n\n\n\n\nb"},
        {u"<a href=''>x</a>", u"x"},
        {u"<a href='u'></a>", u"[](u)"},
        {u"<img src='p.png'>", u"![](p.png)"},
        {u"<code></code>", u"<none>"},
        {u"<p>a&nbsp;&nbsp;b</p>", u"a b"},
        {u"<head><title>T</title></head><p>x</p>", u"T\n\nx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(md(c.html), QString::fromUtf16(c.markdown)) << QString::fromUtf16(c.html).toStdString();
}

// A page copied whole from a browser comes wrapped in html and body; the wrappers once flattened the page
// into one line, headings and lists lost.
TEST(PasteHygiene, DocumentWrappersKeepThePageStructure)
{
    EXPECT_EQ(md(u"<html><body>\n<!--StartFragment--><h1>T</h1><ul><li>a</li></ul><!--EndFragment-->\n</body></html>"),
        u"# T\n\n- a");
    EXPECT_EQ(md(u"<div><span><p>x</p></span></div>"), u"x");
    // Inline content inside the wrappers stays inline.
    EXPECT_EQ(md(u"<html><body><b>x</b> y</body></html>"), u"**x** y");
}

// Fixtures shaped like what word processors and browsers put on the clipboard.
TEST(PasteHygiene, ClipboardHtmlFromEditorsAndBrowsers)
{
    // An online word processor: a normal-weight wrapper, bold by style, a checklist.
    EXPECT_EQ(md(u"<meta charset='utf-8'><b style=\"font-weight:normal;\" id=\"docs-internal-guid-1\">"
                 u"<p dir=\"ltr\"><span style=\"font-size:11pt;font-weight:700;\">Plan</span>"
                 u"<span style=\"font-weight:400\"> for Q3</span></p>"
                 u"<ul><li dir=\"ltr\"><p dir=\"ltr\"><span>ship</span></p></li></ul></b><br>"),
        u"**Plan** for Q3\n\n- ship");
    // A desktop word processor: conditional comments, Office namespaces, a style block.
    EXPECT_EQ(md(u"<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><style><!-- p.MsoNormal {} --></style>"
                 u"</head><body><!--StartFragment--><p class=MsoNormal><i>Note</i><o:p></o:p></p>"
                 u"<!--EndFragment--></body></html>"),
        u"*Note*");
    // A browser copy of a page: remote images and links stay as text, entities decoded, scripts gone.
    EXPECT_EQ(md(u"<html><body><!--StartFragment--><h1>Title &amp; more</h1>"
                 u"<p>See <a href=\"https://example.org/a?b=1&amp;c=2\">the docs</a>"
                 u"<img src=\"https://tracker.example/pixel.gif\" alt=\"\"></p>"
                 u"<script>fetch('https://x.example')</script><!--EndFragment--></body></html>"),
        u"# Title & more\n\nSee [the docs](https://example.org/a?b=1&c=2)![](https://tracker.example/pixel.gif)");
}

TEST(PasteHygiene, EmphasisHugsTheText)
{
    EXPECT_EQ(PasteHygiene::wrapEmphasis(u"bold "_qs, u"**"), u"**bold** ");
    EXPECT_EQ(PasteHygiene::wrapEmphasis(u" x\n"_qs, u"*"), u" *x*\n");
    EXPECT_EQ(PasteHygiene::wrapEmphasis(u" \n"_qs, u"*"), u" \n");
    EXPECT_EQ(PasteHygiene::collapseWhitespace(u"\r\n a\u00A0\tb "), u" a b ");
}

TEST(PasteHygiene, RichTextRuns)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat boldItalic = bold;
    boldItalic.setFontItalic(true);
    QTextCharFormat link;
    link.setFontWeight(QFont::Bold);
    link.setAnchor(true);
    link.setAnchorHref(u"https://a.example"_qs);
    cursor.insertText(u"a"_qs, QTextCharFormat());
    cursor.insertText(u" word "_qs, bold);
    cursor.insertText(u"text"_qs, boldItalic);
    cursor.insertText(u"site"_qs, link);
    cursor.insertText(u"  "_qs, bold);
    EXPECT_EQ(PasteHygiene::markdown(doc), u"a **word** ***text***[site](https://a.example)  ");
}

TEST(PasteHygiene, Lists)
{
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"• one\n• two", u"- one\n- two"},
        {u"  ◦nested", u"- nested"},
        {u"·", u"- "},
        {u"1.first\n2)  second\n  3. third", u"1. first\n2) second\n3. third"},
        {u"1. one\n2. two", u"<none>"},
        {u"2024\nTotal 5", u"<none>"},
        {u"3.14 is pi", u"3. 14 is pi"},
        {u"- a\n* a\nx • y", u"<none>"},
        {u"text\n• item", u"text\n- item"},
        {u"1.\tx\n2.\ty", u"1. x\n2. y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasteHygiene::normalizedList(QString::fromUtf16(c.in)).value_or(u"<none>"_qs),
            QString::fromUtf16(c.out));
}

TEST(PasteHygiene, TabSeparatedTables)
{
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"a\tb\n1\t2", u"| a | b |\n| --- | --- |\n| 1 | 2 |"},
        {u"a\tb\n1\t2\n", u"| a | b |\n| --- | --- |\n| 1 | 2 |"},
        {u"a\tb", u"<none>"},
        {u"a\nb", u"<none>"},
        {u"a\tb\n1", u"<none>"},
        {u"x|y\tz\n1\t2", u"| x\\|y | z |\n| --- | --- |\n| 1 | 2 |"},
        {u"a\t\tb\n1\t2\t3", u"| a |  | b |\n| --- | --- | --- |\n| 1 | 2 | 3 |"},
        {u"a \t b\n1\t2", u"| a  |  b |\n| --- | --- |\n| 1 | 2 |"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasteHygiene::gfmTable(QString::fromUtf16(c.in)).value_or(u"<none>"_qs), QString::fromUtf16(c.out));
}
