#include "reader/MarkdownToHTML.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

struct Case {
    const char* name;
    const char* markdown;
    const char* html;
};

} // namespace

TEST(MarkdownToHTML, RendersTheDialectSubset)
{
    const Case cases[] = {
        {"empty", "", ""},
        {"blank lines only", "\n  \n\t\n", ""},
        {"h1", "# Title", "<h1>Title</h1>"},
        {"h6", "###### x", "<h6>x</h6>"},
        {"seven hashes", "####### x", "<p>####### x</p>"},
        {"hash without space", "#x", "<p>#x</p>"},
        {"soft break", "a\nb", "<p>a<br>b</p>"},
        {"two paragraphs", "a\n\nb", "<p>a</p><p>b</p>"},
        {"escaping", "A & B <c>", "<p>A &amp; B &lt;c&gt;</p>"},
        {"quotes stay in text", "say \"hi\"", "<p>say \"hi\"</p>"},
        {"emphasis", "**bold** and *it*", "<p><strong>bold</strong> and <em>it</em></p>"},
        {"unclosed strong", "**open", "<p>**open</p>"},
        {"stars as emphasis", "2 * 3 * 4", "<p>2 <em> 3 </em> 4</p>"},
        {"link with space", "[x](u v)", "<p><a href=\"u v\">x</a></p>"},
        {"quote in url", "[x](a\"b)", "<p><a href=\"a&quot;b\">x</a></p>"},
        {"image", "![a](p.png)", "<p><img src=\"p.png\" alt=\"a\"></p>"},
        {"image alt is not markdown", "![**a**\"](p.png)", "<p><img src=\"p.png\" alt=\"**a**&quot;\"></p>"},
        {"wikilink literal", "[[Note]]", "<p>[[Note]]</p>"},
        {"bracket not followed by paren", "[a] [b](c)", "<p>[a] <a href=\"c\">b</a></p>"},
        {"code span", "`a<b`", "<p><code>a&lt;b</code></p>"},
        {"empty code span", "``", "<p><code></code></p>"},
        {"fence with language", "```yaml\na: b < c\n```", "<pre><code class=\"language-yaml\">a: b &lt; c</code></pre>"},
        {"unclosed fence", "```\nx\ny", "<pre><code>x\ny</code></pre>"},
        {"four backticks not closed by three", "````\na\n```\nb\n````", "<pre><code>a\n```\nb</code></pre>"},
        {"fence keeps indentation", "```\n  x\n```", "<pre><code>  x</code></pre>"},
        {"quote", "> q1\n> q2", "<blockquote>q1<br>q2</blockquote>"},
        {"quote without space", ">no space", "<blockquote>no space</blockquote>"},
        {"nested list", "- a\n  - b\n- c", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>"},
        {"tasks", "- [ ] t\n- [x] d",
            "<ul><li><input type=\"checkbox\">t</li><li><input type=\"checkbox\" checked>d</li></ul>"},
        {"ordered from three", "3. x\n4. y", "<ol><li>x</li><li>y</li></ol>"},
        {"bullet then number", "- a\n1. b", "<ul><li>a</li></ul><ol><li>b</li></ol>"},
        {"indented first item", "  - a", "<ul><li>a</li></ul>"},
        {"two levels deeper", "- a\n    - b", "<ul><li>a</li></ul><ul><li>b</li></ul>"},
        {"plus is no bullet", "+ a", "<p>+ a</p>"},
        {"paren is no number", "1) a", "<p>1) a</p>"},
        {"table", "| A | B |\n|---|:-:|\n| 1 | 2 |",
            "<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>"},
        {"escaped pipe", "| h | i |\n|---|---|\n| a \\| b | c |",
            "<table><thead><tr><th>h</th><th>i</th></tr></thead><tbody><tr><td>a | b</td><td>c</td></tr></tbody></table>"},
        {"header only table", "| A |\n|---|", "<table><thead><tr><th>A</th></tr></thead><tbody></tbody></table>"},
        {"not a table", "| A |\ntext", "<p>| A |<br>text</p>"},
        {"rule", "---", "<hr>"},
        {"spaced dashes are a bullet", "- - -", "<ul><li>- -</li></ul>"},
        {"four spaces is no code", "    code here", "<p>code here</p>"},
        {"tab list is a paragraph", "\t- a", "<p>- a</p>"},
        {"metadata comment escaped", "<!-- table: {\"w\":1} -->", "<p>&lt;!-- table: {\"w\":1} --&gt;</p>"},
        {"heading ends paragraph", "a\n# H", "<p>a</p><h1>H</h1>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownToHTML::render(QString::fromUtf8(c.markdown)).toStdString(), std::string(c.html));
    }
}

// Raw HTML is never rendered: every tag the text holds comes out escaped, so a paste target loads nothing and
// runs nothing; only the dialect's own links and images become elements.
TEST(MarkdownToHTML, EscapesEveryRawTagAndLoadsNothingOnItsOwn)
{
    const Case cases[] = {
        {"script", "<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
        {"img tag", "<img src=\"http://x/y.png\" onerror=\"z\">",
            "<p>&lt;img src=\"http://x/y.png\" onerror=\"z\"&gt;</p>"},
        {"iframe in a list", "- <iframe src=x>", "<ul><li>&lt;iframe src=x&gt;</li></ul>"},
        {"style in a heading", "# <style>body{}</style>", "<h1>&lt;style&gt;body{}&lt;/style&gt;</h1>"},
        {"tag in a table cell", "| <b>a</b> |\n|---|", "<table><thead><tr><th>&lt;b&gt;a&lt;/b&gt;</th></tr></thead><tbody></tbody></table>"},
        {"attribute break-out in link", "[x](\" onclick=\"y)", "<p><a href=\"&quot; onclick=&quot;y\">x</a></p>"},
        {"attribute break-out in alt", "![\" onload=\"y](p.png)",
            "<p><img src=\"p.png\" alt=\"&quot; onload=&quot;y\"></p>"},
        {"angle brackets in url", "[x](<u>)", "<p><a href=\"&lt;u&gt;\">x</a></p>"},
        {"html in code fence", "```\n<b>\n```", "<pre><code>&lt;b&gt;</code></pre>"},
        {"autolink stays text", "<http://example.com>", "<p>&lt;http://example.com&gt;</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = MarkdownToHTML::render(QString::fromUtf8(c.markdown));
        EXPECT_EQ(html.toStdString(), std::string(c.html));
    }
    // No document wrapper, no styles, no link to anything the text did not name.
    const QString page = MarkdownToHTML::render(u"# T\n\ntext"_qs);
    EXPECT_FALSE(page.contains(u"<html"_qs));
    EXPECT_FALSE(page.contains(u"<style"_qs));
    EXPECT_FALSE(page.contains(u"<link"_qs));
    EXPECT_FALSE(page.contains(u"src="_qs));
}

TEST(MarkdownToHTML, ListItemsAndLinksFollowTheirGrammar)
{
    const auto item = MarkdownToHTML::listItem(u"    - [X] done"_qs);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->depth, 2);
    EXPECT_EQ(item->checkbox, std::optional<bool>(true));
    EXPECT_EQ(item->text, u"done"_qs);
    // Unicode digits start a numbered item; digits alone do not.
    EXPECT_TRUE(MarkdownToHTML::listItem(u"\u0663. x"_qs));
    EXPECT_FALSE(MarkdownToHTML::listItem(u"12"_qs));
    EXPECT_FALSE(MarkdownToHTML::listItem(u"12."_qs));

    const auto link = MarkdownToHTML::parseLink(u"[](()"_qs, 0);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text, QString());
    EXPECT_EQ(link->url, u"("_qs);
    EXPECT_EQ(link->end, 5);
    EXPECT_FALSE(MarkdownToHTML::parseLink(u"[a](b"_qs, 0));
    EXPECT_FALSE(MarkdownToHTML::parseLink(u"[a]"_qs, 0));
    EXPECT_FALSE(MarkdownToHTML::isTableSeparator(u"| -- | x |"_qs));
    EXPECT_TRUE(MarkdownToHTML::isTableSeparator(u"|:--|"_qs));
    EXPECT_FALSE(MarkdownToHTML::isTableSeparator(u"--|--"_qs));
}
