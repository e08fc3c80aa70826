#include "editor/inline/HTMLParse.h"
#include "testing/QtPrinters.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// A compact picture of a tree: elements as name(attr=value;...){children}, texts in quotes.
QString dump(const QList<HTMLNode>& nodes)
{
    QStringList parts;
    for (const HTMLNode& n : nodes) {
        if (!n.isElement) {
            parts << u'"' + n.text + u'"';
            continue;
        }
        QString s = n.name;
        if (!n.attrs.isEmpty()) {
            QStringList attrs;
            for (auto it = n.attrs.begin(); it != n.attrs.end(); ++it)
                attrs << it.key() + u'=' + it.value();
            s += u'(' + attrs.join(u';') + u')';
        }
        if (!n.children.isEmpty())
            s += u'{' + dump(n.children) + u'}';
        parts << s;
    }
    return parts.join(u' ');
}

QString parsed(const char16_t* html)
{
    return dump(HTMLParse::parse(HTMLText::stripNonContent(QString::fromUtf16(html))));
}

} // namespace

TEST(HTMLParse, Trees)
{
    const struct {
        const char16_t* html;
        const char16_t* tree;
    } cases[] = {
        {u"", u""},
        {u"plain", u"\"plain\""},
        {u"a<!-- note -->b", u"\"ab\""},
        {u"a<!-- note", u"\"a\""},
        {u"<p>x</p><script>alert(1)</script><p>y</p>", u"p{\"x\"} p{\"y\"}"},
        {u"<p>x</p><style>p{}", u"p{\"x\"}"},
        {u"<p>x</p><STYLE>a</Style><p>y</p>", u"p{\"x\"} p{\"y\"}"},
        {u"<!DOCTYPE html><p>x</p>", u"p{\"x\"}"},
        {u"<![CDATA[x]]>y", u"\"y\""},
        {u"a<![CDATA[x", u"\"a\""},
        {u"<b>bold", u"b{\"bold\"}"},
        {u"x</i>y", u"\"x\" \"y\""},
        {u"<div><b>x</div>y", u"div{b{\"x\"}} \"y\""},
        {u"<br><br/><BR />", u"br br br"},
        {u"<img src='a.png'>", u"img(src=a.png)"},
        {u"a <", u"\"a \" \"<\""},
        {u"a <b c", u"\"a \" \"<b c\""},
        {u"< >x<>", u"\"x\""},
        {u"<a title='x > y' href=z>", u"a(href=z;title=x > y)"},
        {u"<a HREF='A&amp;B'>", u"a(href=A&B)"},
        {u"<input checked>", u"input(checked=)"},
        {u"<a href=x/y title=t>", u"a(href=x)"},
        {u"<p =x a=1>", u"p(a=1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.html), QString::fromUtf16(c.tree)) << QString::fromUtf16(c.html).toStdString();
}

TEST(HTMLParse, Entities)
{
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"&#65;&#x41;&#X41;&#+65;", u"AAAA"},
        {u"&#xD800;&#1114112;&#;&bogus;&amp", u"&#xD800;&#1114112;&#;&bogus;&amp"},
        {u"&AMP;", u"&AMP;"},
        {u"&nbsp;", u"\u00A0"},
        {u"&hellip;&mdash;", u"...-"},
        {u"&amp;lt;", u"&lt;"},
        {u"&#x1F600;", u"😀"},
        {u"&abcdefghijkl;", u"&abcdefghijkl;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTMLText::decodeEntities(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
}

// Deeply nested markup from a hostile page must not exhaust the stack while it is parsed, rendered or freed.
TEST(HTMLParse, DeepNestingIsCappedSoAPasteCannotOverflowTheStack)
{
    QString html;
    for (int i = 0; i < 200000; ++i)
        html += u"<div>";
    html += u"deep";
    const auto root = HTMLParse::parse(html);
    int depth = 0;
    const HTMLNode* node = &root.first();
    while (node->isElement && !node->children.isEmpty()) {
        ++depth;
        node = &node->children.first();
    }
    EXPECT_EQ(depth, HTMLParse::maxDepth);
    EXPECT_EQ(node->text, u"deep");
}

// A void element at the bound went one level past it (256 <div> then <br> nested 257 deep); the text stays.
TEST(HTMLParse, AVoidElementAtTheBoundDoesNotNestPastIt)
{
    const std::function<int(const QList<HTMLNode>&)> depthOf = [&](const QList<HTMLNode>& nodes) {
        int deepest = 0;
        for (const HTMLNode& node : nodes)
            if (node.isElement)
                deepest = std::max(deepest, 1 + depthOf(node.children));
        return deepest;
    };
    for (const char16_t* tail : {u"<br>tail", u"<img src=x>tail", u"<span/>tail"}) {
        QString html;
        for (int i = 0; i < HTMLParse::maxDepth; ++i)
            html += u"<div>";
        html += QString::fromUtf16(tail);
        const auto root = HTMLParse::parse(html);
        EXPECT_EQ(depthOf(root), HTMLParse::maxDepth) << QString::fromUtf16(tail).toStdString();
        const HTMLNode* node = &root.first();
        while (node->isElement && !node->children.isEmpty())
            node = &node->children.last();
        EXPECT_EQ(node->text, u"tail");
    }
}
