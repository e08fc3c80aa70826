#include "reader/MarkdownToHTML.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QElapsedTimer>
#include <QRegularExpression>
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
        {"fence with language", "```yaml\na: b < c\n```",
            "<pre><code class=\"language-yaml\">a: b &lt; c</code></pre>"},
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
        {"four spaces deeper is one level", "- a\n    - b", "<ul><li>a<ul><li>b</li></ul></li></ul>"},
        {"plus is no bullet", "+ a", "<p>+ a</p>"},
        {"paren is no number", "1) a", "<p>1) a</p>"},
        {"table", "| A | B |\n|---|:-:|\n| 1 | 2 |",
            "<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>"},
        {"escaped pipe", "| h | i |\n|---|---|\n| a \\| b | c |",
            "<table><thead><tr><th>h</th><th>i</th></tr></thead><tbody><tr><td>a | "
            "b</td><td>c</td></tr></tbody></table>"},
        {"header only table", "| A |\n|---|", "<table><thead><tr><th>A</th></tr></thead><tbody></tbody></table>"},
        {"not a table", "| A |\ntext", "<p>| A |<br>text</p>"},
        {"rule", "---", "<hr>"},
        {"spaced dashes are a bullet", "- - -", "<ul><li>- -</li></ul>"},
        {"four spaces is no code", "    code here", "<p>code here</p>"},
        {"an item indented by a tab", "\t- a", "<ul><li>a</li></ul>"},
        {"a tab after the marker is text", "-\ta", "<p>-\ta</p>"},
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
        {"tag in a table cell", "| <b>a</b> |\n|---|",
            "<table><thead><tr><th>&lt;b&gt;a&lt;/b&gt;</th></tr></thead><tbody></tbody></table>"},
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
    // A tab indents as far as four spaces.
    EXPECT_EQ(MarkdownToHTML::listItem(u"\t- a"_qs)->depth, 2);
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

namespace {

// The tags and attributes the renderer may write; anything else in the output is a hole someone could use.
bool onlyKnownMarkup(const QString& html, QString* offender)
{
    static const QRegularExpression tag(uR"re(<(/?)([a-z0-9]+)((?: [a-z]+(?:="[^"<>]*")?)*)>)re"_qs);
    static const QStringList names {u"p"_qs, u"br"_qs, u"h1"_qs, u"h2"_qs, u"h3"_qs, u"h4"_qs, u"h5"_qs, u"h6"_qs,
        u"hr"_qs, u"pre"_qs, u"code"_qs, u"blockquote"_qs, u"ul"_qs, u"ol"_qs, u"li"_qs, u"input"_qs, u"table"_qs,
        u"thead"_qs, u"tbody"_qs, u"tr"_qs, u"th"_qs, u"td"_qs, u"a"_qs, u"img"_qs, u"strong"_qs, u"em"_qs};
    static const QRegularExpression attribute(uR"re( ([a-z]+)(?:="([^"]*)")?)re"_qs);
    static const QRegularExpression language(u"^language-[A-Za-z0-9_+#.-]+$"_qs);
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        const auto m
            = tag.match(html, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        const bool known = m.hasMatch() && names.contains(m.captured(2));
        bool clean = known;
        for (auto it = attribute.globalMatch(m.captured(3)); clean && it.hasNext();) {
            const auto a = it.next();
            const QString name = a.captured(1);
            const QString value = a.captured(2);
            if (name == u"href" || name == u"src") {
                const QString lower = value.toLower();
                clean = !lower.contains(u"script:"_qs) && !lower.startsWith(u"data:"_qs);
            } else if (name == u"class") {
                clean = language.match(value).hasMatch();
            } else {
                clean = name == u"alt" || name == u"type" || name == u"checked";
            }
        }
        if (!clean) {
            *offender = html.mid(at, 80);
            return false;
        }
    }
    return true;
}

} // namespace

// A note that came from anywhere (the phone inbox, a download, a colleague) is shared as a web page the user opens in
// a browser: nothing in it may become a script, an event attribute or a link that runs code.
TEST(MarkdownToHTML, HostileNoteRendersInertInTheSharedWebPage)
{
    const Case cases[] = {
        {"script in the fence language", "```<script>alert(1)</script>\nx\n```",
            "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p><pre><code "
            "class=\"language-scriptalert1script\">x</code></pre>"},
        {"attribute in the fence language", "```js\" onmouseover=\"alert(1)\nx\n```",
            "<p>js\" onmouseover=\"alert(1)</p><pre><code class=\"language-js\">x</code></pre>"},
        {"only dropped characters", "```\"><\nx\n```", "<p>\"&gt;&lt;</p><pre><code>x</code></pre>"},
        {"language characters kept", "```c++\nx\n```", "<pre><code class=\"language-c++\">x</code></pre>"},
        {"sharp and dots", "```c#.net_v-2\nx\n```", "<pre><code class=\"language-c#.net_v-2\">x</code></pre>"},
        {"javascript link", "[x](javascript:alert(1))", "<p>[x](javascript:alert(1))</p>"},
        {"mixed case", "[x](JaVaScRiPt:alert(1))", "<p>[x](JaVaScRiPt:alert(1))</p>"},
        {"leading space", "[x]( javascript:alert(1))", "<p>[x]( javascript:alert(1))</p>"},
        {"leading tab", "[x](\tjavascript:alert(1))", "<p>[x](\tjavascript:alert(1))</p>"},
        {"tab inside the scheme", "[x](java\tscript:alert(1))", "<p>[x](java\tscript:alert(1))</p>"},
        {"leading control", "[x](\x01javascript:alert(1))", "<p>[x](\x01javascript:alert(1))</p>"},
        {"vbscript", "[x](VBScript:msgbox)", "<p>[x](VBScript:msgbox)</p>"},
        {"data link", "[x](data:text/html,<script>alert(1)</script>)",
            "<p>[x](data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;)</p>"},
        {"data link mixed case and space", "[x]( \tDaTa:text/html;base64,PHNjcmlwdD4=)",
            "<p>[x]( \tDaTa:text/html;base64,PHNjcmlwdD4=)</p>"},
        {"javascript image", "![a](javascript:alert(1))", "<p>![a](javascript:alert(1))</p>"},
        {"data image", "![a](DATA:image/svg+xml,x)", "<p>![a](DATA:image/svg+xml,x)</p>"},
        {"file link", "[x](file:///etc/passwd)", "<p>[x](file:///etc/passwd)</p>"},
        {"link text kept as typed", "[**b**](javascript:x)", "<p>[**b**](javascript:x)</p>"},
        {"https", "[x](HTTPS://a.example/p)", "<p><a href=\"HTTPS://a.example/p\">x</a></p>"},
        {"http", "[x](http://a.example)", "<p><a href=\"http://a.example\">x</a></p>"},
        {"mailto", "[m](MailTo:a@b.example)", "<p><a href=\"MailTo:a@b.example\">m</a></p>"},
        {"relative path", "[r](notes/x.md)", "<p><a href=\"notes/x.md\">r</a></p>"},
        {"colon after a slash is a path", "[r](a/b:c)", "<p><a href=\"a/b:c\">r</a></p>"},
        {"anchor", "[r](#top)", "<p><a href=\"#top\">r</a></p>"},
        {"relative image", "![a](attachments/p.png)", "<p><img src=\"attachments/p.png\" alt=\"a\"></p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = MarkdownToHTML::render(QString::fromUtf8(c.markdown));
        EXPECT_EQ(html.toStdString(), std::string(c.html));
        QString offender;
        EXPECT_TRUE(onlyKnownMarkup(html, &offender)) << offender.toStdString();
    }
}

namespace {

// What a reader of the page sees: the text outside tags with the entities read back, and a code block's language,
// which stands at the block's top in every browser's view source and in the class a highlighter reads.
QString visibleText(const QString& html)
{
    QString out;
    static const QRegularExpression tag(u"<[^>]*>"_qs);
    static const QRegularExpression language(u"^<code class=\"language-([^\"]*)\">"_qs);
    qsizetype at = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out += html.mid(at, m.capturedStart() - at);
        const auto l = language.match(m.captured());
        if (l.hasMatch())
            out += l.captured(1) + u' ';
        at = m.capturedEnd();
    }
    out += html.mid(at);
    return out.replace(u"&lt;"_qs, u"<"_qs).replace(u"&gt;"_qs, u">"_qs).replace(u"&amp;"_qs, u"&"_qs);
}

QString lettersAndDigits(const QString& s)
{
    QString out;
    for (QChar c : s)
        if (c.isLetterOrNumber())
            out += c;
    return out;
}

} // namespace

// A line that starts with three backticks but opens no fence (a code span of three, prose about fences) used to move
// its text into the class attribute and could turn the rest of the note into one code block.
TEST(MarkdownToHTML, NeverDropsTextOfBacktickLinesOrFenceInfo)
{
    const Case cases[] = {
        {"triple code span at line start", "```x = 1``` sets x\nnext line",
            "<p><code></code><code>x = 1</code><code></code> sets x<br>next line</p>"},
        {"triple span ends a paragraph", "intro\n```rm -rf``` is a bad idea\n\nafter",
            "<p>intro<br><code></code><code>rm -rf</code><code></code> is a bad idea</p><p>after</p>"},
        {"no fence then a real fence", "```a``` b\n\n```\ncode\n```\ntext",
            "<p><code></code><code>a</code><code></code> b</p><pre><code>code</code></pre><p>text</p>"},
        {"info after the language", "```python title=\"a.py\"\nx\n```",
            "<p>python title=\"a.py\"</p><pre><code class=\"language-python\">x</code></pre>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownToHTML::render(QString::fromUtf8(c.markdown)).toStdString(), std::string(c.html));
    }
    // Every letter and digit of a note (images aside, whose text is their alt) reaches the page in its order.
    const char* notes[] = {
        "```Use three backticks``` to open a fence.\nSecond line stays prose.\n\nAnd a paragraph.",
        "# Title\n```js onclick=x\nlet a = 1\n```\n> quote ```inline```\n- item ```b```\n| h |\n|---|\n| ```c``` |",
        "```` four ```` then ``` three\ntail words",
        "[x](javascript:void) and ![](data:x)",
        "```<b>lang</b> more words\ncode\n",
    };
    for (const char* n : notes) {
        const QString md = QString::fromUtf8(n);
        const QString seen = lettersAndDigits(visibleText(MarkdownToHTML::render(md)));
        const QString typed = lettersAndDigits(md);
        qsizetype at = 0;
        for (QChar c : typed) {
            at = seen.indexOf(c, at);
            ASSERT_GE(at, 0) << "lost text of: " << n << "\nseen: " << seen.toStdString();
            ++at;
        }
    }
}

// A fence opened on a list line, or indented under an item, belongs to the item as CommonMark reads it: its lines
// are those indented to the item's text, and it closes on its indented closing line or where the item ends. It used
// to render as an empty code span, its code as a paragraph and the rest of the note, items and paragraphs, as code.
TEST(MarkdownToHTML, AFenceInAListItemStaysInTheItem)
{
    const Case cases[] = {
        {"fence on the item's line", "- ```\n  code\n  ```\n- next item\n\nlast paragraph",
            "<ul><li><pre><code>code</code></pre></li><li>next item</li></ul><p>last paragraph</p>"},
        {"fence under the item's text", "- item\n  ```js\n  x\n\n  y\n  ```\n- next",
            "<ul><li>item<pre><code class=\"language-js\">x\n\ny</code></pre></li><li>next</li></ul>"},
        {"unclosed: it ends with the item", "- ```\n  a\n\nafter\n```\nb\n```",
            "<ul><li><pre><code>a</code></pre></li></ul><p>after</p><pre><code>b</code></pre>"},
        {"ordered item", "1. ```\n   x\n   ```\n2. two", "<ol><li><pre><code>x</code></pre></li><li>two</li></ol>"},
        {"deeper lines keep what is beyond the item", "- ```\n    deeper\n  ```", "<ul><li><pre><code>  deeper</code></pre></li></ul>"},
        {"nested item", "- a\n  - ```\n    b\n    ```\n- c",
            "<ul><li>a<ul><li><pre><code>b</code></pre></li></ul></li><li>c</li></ul>"},
        {"a list inside the fence is code", "- ```\n  - not an item\n  ```", "<ul><li><pre><code>- not an item</code></pre></li></ul>"},
        {"backticks closed on the line are a code span", "- ```b``` c", "<ul><li><code></code><code>b</code><code></code> c</li></ul>"},
        {"a task's backticks are its text", "- [ ] ```\n- b", "<ul><li><input type=\"checkbox\"><code></code>`</li><li>b</li></ul>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownToHTML::render(QString::fromUtf8(c.markdown)).toStdString(), std::string(c.html));
    }
}

// Unclosed brackets, parentheses, stars and backticks used to rescan the rest of the line at every one of them: a
// 320,000-character line took seconds, and on the shared page (which reads links to notes and embeds) every "[["
// searched the rest of the line for its "]]": 320,000 "[" took 46 s there. Each of these lines must render in a
// small fraction of that, in both flavours.
TEST(MarkdownToHTML, RendersUnclosedMarkersInLinearTime)
{
    const int n = 320000;
    const QString lines[] = {
        QString(n, u'['),
        u"[a]"_qs.repeated(n / 3),
        u"[a]("_qs.repeated(n / 4),
        u"![a]("_qs.repeated(n / 5),
        u"[a](b "_qs.repeated(n / 6),
        u"**a*"_qs.repeated(n / 4),
        u"*a"_qs.repeated(n / 2) + u"**"_qs,
        u"`a"_qs.repeated(n / 2),
        u"[*]("_qs.repeated(n / 4),
        u"[[x "_qs.repeated(n / 4),
        u"![[x "_qs.repeated(n / 5),
        u"[[x]"_qs.repeated(n / 4),
        u"**[[x "_qs.repeated(n / 6),
    };
    const MarkdownToHTML::ImageSource none = [](QStringView) { return std::optional<QString>(); };
    // Generous for a sanitizer build and a loaded machine; the quadratic scan took seconds on each.
    const double budgetMs = 1500 * test::timingScale();
    for (const QString& line : lines) {
        for (const bool page : {false, true}) {
            QElapsedTimer timer;
            timer.start();
            const QString html = page ? MarkdownToHTML::render(line, none) : MarkdownToHTML::render(line);
            EXPECT_LT(timer.elapsed(), budgetMs) << line.left(12).toStdString() << (page ? " on the page" : "");
            EXPECT_TRUE(html.startsWith(u"<p>"_qs));
        }
    }
}

// A page that must carry its pictures takes each image's data from its source wherever the image stands, shows a
// web image as a link instead of loading it, and names what it cannot carry.
TEST(MarkdownToHTML, SelfContainedPageTakesImagesFromItsSourceOnly)
{
    const MarkdownToHTML::ImageSource images = [](QStringView target) -> std::optional<QString> {
        if (target == u"in.png" || target == u"a b.png")
            return QStringLiteral("data:image/png;base64,AAAA");
        return std::nullopt;
    };
    const Case cases[] = {
        {"markdown image", "![Dot](in.png)", "<p><img src=\"data:image/png;base64,AAAA\" alt=\"Dot\"></p>"},
        {"target is trimmed", "![Dot]( a b.png )", "<p><img src=\"data:image/png;base64,AAAA\" alt=\"Dot\"></p>"},
        {"embed with size", "![[in.png|300]]", "<p><img src=\"data:image/png;base64,AAAA\" alt=\"in.png\"></p>"},
        {"missing file is named", "![x](gone.png)", "<p>Image: gone.png</p>"},
        {"missing embed is named", "![[gone.png]]", "<p>Image: gone.png</p>"},
        {"web image is a link", "![Logo](https://example.org/l.png)",
            "<p><a href=\"https://example.org/l.png\">Logo</a></p>"},
        {"script target is named", "![x](javascript:alert(1))", "<p>Image: javascript:alert(1)</p>"},
        {"name is escaped", "![x](<b>.png)", "<p>Image: &lt;b&gt;.png</p>"},
        {"in a list", "- ![a](in.png)", "<ul><li><img src=\"data:image/png;base64,AAAA\" alt=\"a\"></li></ul>"},
        {"in a table",
            "| p |\n|---|\n| ![a](in.png) |",
            "<table><thead><tr><th>p</th></tr></thead><tbody><tr><td><img src=\"data:image/png;base64,AAAA\" "
            "alt=\"a\"></td></tr></tbody></table>"},
        {"in strong text", "**![a](in.png)**",
            "<p><strong><img src=\"data:image/png;base64,AAAA\" alt=\"a\"></strong></p>"},
        {"in a quote", "> ![[in.png]]", "<blockquote><img src=\"data:image/png;base64,AAAA\" alt=\"in.png\"></blockquote>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownToHTML::render(QString::fromUtf8(c.markdown), images), QString::fromUtf8(c.html)) << c.name;

    // The copied-text flavour keeps its plain image element.
    EXPECT_EQ(MarkdownToHTML::render(QStringLiteral("![[in.png]] ![a](in.png)")),
        QStringLiteral("<p>![[in.png]] <img src=\"in.png\" alt=\"a\"></p>"));
}

// The shared web page draws what the editor draws: a callout keeps its kind and title, a link to a note reads as
// its alias or its target, an embed shows as what it embeds (a picture, a note, a file), and a tilde fence is code.
// The page printed "[!warning]" and "[[Shakshuka]]" raw, called a note embed an image, and read a tilde fence's
// lines as Markdown.
TEST(MarkdownToHTML, ThePageRendersCalloutsLinksEmbedsByKindAndTildeFences)
{
    const MarkdownToHTML::ImageSource images = [](QStringView target) -> std::optional<QString> {
        if (target == u"in.png")
            return QStringLiteral("data:image/png;base64,AAAA");
        return std::nullopt;
    };
    const Case cases[] = {
        {"callout", "> [!warning] Hot pan\n> Use a cloth",
            "<blockquote class=\"callout callout-warning\"><p class=\"callout-title\">Hot pan</p><p>Use a cloth</p>"
            "</blockquote>"},
        {"callout without a title", "> [!tip]\n> Salt late",
            "<blockquote class=\"callout callout-tip\"><p class=\"callout-title\">Tip</p><p>Salt late</p></blockquote>"},
        {"wikilink", "Make [[Shakshuka]] tonight", "<p>Make <span class=\"wikilink\">Shakshuka</span> tonight</p>"},
        {"alias link", "Ask [[1-on-1 with Dana|Dana]]", "<p>Ask <span class=\"wikilink\">Dana</span></p>"},
        {"heading link", "See [[Plan#Goals]]", "<p>See <span class=\"wikilink\">Plan › Goals</span></p>"},
        {"note embed", "![[Other note#Section]]",
            "<p><span class=\"embed\">Embedded note: Other note › Section</span></p>"},
        {"file embed", "![[spec.pdf]]", "<p><span class=\"attachment\">Attachment: spec.pdf</span></p>"},
        {"picture embed", "![[in.png]]", "<p><img src=\"data:image/png;base64,AAAA\" alt=\"in.png\"></p>"},
        {"tilde fence", "~~~python\n# not a heading\n- not an item\n~~~\nafter",
            "<pre><code class=\"language-python\"># not a heading\n- not an item</code></pre><p>after</p>"},
        {"backticks inside a tilde fence", "~~~\n```\nx\n~~~", "<pre><code>```\nx</code></pre>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownToHTML::render(QString::fromUtf8(c.markdown), images), QString::fromUtf8(c.html)) << c.name;
    // The copied flavour keeps a callout a plain quote and a link as written.
    EXPECT_EQ(MarkdownToHTML::render(QStringLiteral("> [!warning] Hot\nSee [[Plan]]")),
        QStringLiteral("<blockquote>[!warning] Hot</blockquote><p>See [[Plan]]</p>"));
}

// A note saved with CRLF line ends renders as the same note with LF ends: the carriage return of each line is no
// text of it. A fence's closing line kept its "\r", closed nothing, and the rest of the note was code on the page.
TEST(MarkdownToHTML, ACarriageReturnLineEndReadsAsALineFeedOne)
{
    const char* notes[] = {
        "```\ncode\n```\nafter",
        "para\n\nnext",
        "- a\n  ```\n  x\n  ```\n- [ ] b",
        "# Title\n> quote\n| h |\n|---|\n| c |",
    };
    for (const char* n : notes) {
        const QString lf = QString::fromUtf8(n);
        QString crlf = lf;
        crlf.replace(u"\n"_qs, u"\r\n"_qs);
        EXPECT_EQ(MarkdownToHTML::render(crlf), MarkdownToHTML::render(lf)) << n;
    }
}
