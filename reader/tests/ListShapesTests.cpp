// Lists on the shared page beside libcmark-gfm's reading of the same text: items nested by tabs or spaces, lines that
// continue an item (indented, or lazily), blank lines inside and between items, ordered and bullet lists mixed, and
// fences in items. The page read a tab-indented child item as a line of its parent's text, "- child".
#include "markdown/tests/GfmReadBack.h"
#include "reader/MarkdownToHTML.h"

#include <gtest/gtest.h>
#include <utility>

using namespace tollvane;

namespace {

QString escaped(const char* text)
{
    return MarkdownToHTML::escapeText(QString::fromUtf8(text));
}

// libcmark-gfm's tree written in the page's markup. What the page reads its own way outside lists stays its own:
// a paragraph's line breaks and a quote's lines are "<br>", and a numbered list counts from 1. Inside a list item a
// paragraph's lines are joined by a soft break, as CommonMark renders them, and a tight list's paragraphs stand
// without "<p>".
class PageMarkup {
public:
    QString of(cmark_node* node) { return block(node, false); }

private:
    QString children(cmark_node* node, bool tight)
    {
        QString out;
        for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c))
            out += block(c, tight);
        return out;
    }

    QString inlines(cmark_node* node, bool inItem)
    {
        QString out;
        for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c)) {
            switch (cmark_node_get_type(c)) {
            case CMARK_NODE_TEXT:
                out += escaped(cmark_node_get_literal(c));
                break;
            case CMARK_NODE_SOFTBREAK:
                out += inItem ? u"\n"_qs : u"<br>"_qs;
                break;
            case CMARK_NODE_CODE:
                out += u"<code>"_qs + escaped(cmark_node_get_literal(c)) + u"</code>"_qs;
                break;
            case CMARK_NODE_EMPH:
                out += u"<em>"_qs + inlines(c, inItem) + u"</em>"_qs;
                break;
            case CMARK_NODE_STRONG:
                out += u"<strong>"_qs + inlines(c, inItem) + u"</strong>"_qs;
                break;
            default:
                out += u"<?"_qs + QString::fromUtf8(cmark_node_get_type_string(c)) + u'>';
            }
        }
        return out;
    }

    QString block(cmark_node* node, bool tight)
    {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_DOCUMENT:
            return children(node, false);
        case CMARK_NODE_LIST: {
            const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            return (ordered ? u"<ol>"_qs : u"<ul>"_qs) + children(node, cmark_node_get_list_tight(node))
                + (ordered ? u"</ol>"_qs : u"</ul>"_qs);
        }
        case CMARK_NODE_ITEM: {
            m_box.clear();
            if (qstrcmp(cmark_node_get_type_string(node), "tasklist") == 0)
                m_box = cmark_gfm_extensions_get_tasklist_item_checked(node) ? u"<input type=\"checkbox\" checked>"_qs
                                                                             : u"<input type=\"checkbox\">"_qs;
            ++m_itemDepth;
            // A task's box stands at the start of its text, inside the paragraph of a loose item.
            cmark_node* first = cmark_node_first_child(node);
            QString out = u"<li>"_qs;
            if (!first || cmark_node_get_type(first) != CMARK_NODE_PARAGRAPH) {
                out += m_box;
                m_box.clear();
            }
            out += children(node, tight) + u"</li>"_qs;
            --m_itemDepth;
            return out;
        }
        case CMARK_NODE_PARAGRAPH: {
            const QString text = std::exchange(m_box, QString()) + inlines(node, m_itemDepth > 0);
            return tight ? text : u"<p>"_qs + text + u"</p>"_qs;
        }
        case CMARK_NODE_HEADING: {
            const QString k = QString::number(cmark_node_get_heading_level(node));
            return u"<h"_qs + k + u'>' + inlines(node, false) + u"</h"_qs + k + u'>';
        }
        case CMARK_NODE_THEMATIC_BREAK:
            return u"<hr>"_qs;
        case CMARK_NODE_BLOCK_QUOTE: {
            QString out = u"<blockquote>"_qs;
            for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c))
                out += inlines(c, false);
            return out + u"</blockquote>"_qs;
        }
        case CMARK_NODE_CODE_BLOCK: {
            QString code = QString::fromUtf8(cmark_node_get_literal(node));
            while (code.endsWith(u'\n'))
                code.chop(1);
            const QString info = QString::fromUtf8(cmark_node_get_fence_info(node));
            return u"<pre><code"_qs + (info.isEmpty() ? QString() : u" class=\"language-"_qs + info + u'"') + u'>'
                + MarkdownToHTML::escapeText(code) + u"</code></pre>"_qs;
        }
        default:
            return u"<?"_qs + QString::fromUtf8(cmark_node_get_type_string(node)) + u'>';
        }
    }

    QString m_box;
    int m_itemDepth = 0;
};

} // namespace

TEST(ListShapes, ThePageNestsAndContinuesItemsAsTheReferenceDoes)
{
    struct Shape {
        const char* name;
        const char* markdown;
    };
    const Shape shapes[] = {
        {"a child indented by a tab", "- parent\n\t- child"},
        {"children two tabs deep", "- a\n\t- b\n\t\t- c\n\t- d\n- e"},
        {"a child indented by two spaces", "- a\n  - b\n- c"},
        {"a child indented by four spaces", "- a\n    - b\n- c"},
        {"tab and space siblings", "- a\n\t- b\n  - c"},
        {"three levels, then back two", "- a\n  - b\n    - c\n- d"},
        {"a lazy line", "- a\nlazy line"},
        {"a lazy line in a child", "- a\n\t- b\nlazy\n- c"},
        {"a continuation line", "- a\n  b\n- c"},
        {"a continuation line indented by a tab", "- a\n\tb\n- c"},
        {"a child under a blank line", "- a\n\n  - b"},
        {"a tab child under a blank line", "- a\n\n\t- b\n- c"},
        {"items between blank lines", "- a\n\n- b"},
        {"a second paragraph in an item", "- a\n\n  more\n- b"},
        {"text after a blank line ends the list", "- a\n\nafter"},
        {"a blank line between children loosens their list only", "- a\n  - b\n\n  - c"},
        {"bullets under a numbered item", "1. one\n\t- a\n\t- b\n2. two"},
        {"numbers under a bullet", "- a\n  1. x\n  2. y\n- b"},
        {"numbered then bullet at one level", "1. a\n- b"},
        {"another bullet mark starts a list", "- a\n* b"},
        {"a number that cannot interrupt text", "Paragraph\n2. item"},
        {"one can", "Paragraph\n1. item"},
        {"nor an item indented four columns", "Paragraph\n    - item"},
        {"nor inside an item", "- a\n  2. b"},
        {"a fence in a tab-nested item", "- a\n\t- b\n\t  ```\n\t  code\n\t  ```\n- c"},
        {"a fence after a blank line in an item", "- a\n\n  ```\n  x\n  ```\n- b"},
        {"tasks nested by a tab", "- [ ] parent\n\t- [x] child\n- [ ] next"},
        {"a heading and a quote in an item", "- a\n  # Inside\n  > said\n- b"},
        {"emphasis and code over the lines of an item", "- *a* `b`\n  **c**"},
        // Spaces and tabs mixed: a tab runs to its stop of four columns (the editors' list tests draw these).
        {"spaces then a tab", "- Alpha\n  \t- Bravo\n  \t- Charlie\n- Delta"},
        {"a tab then spaces", "- Alpha\n\t- Bravo\n\t  - Charlie\n  \t  - Delta"},
        {"a space, then a tab, under tasks", "- Alpha\n \t- Bravo\n   \t- [ ] Charlie\n\t \t- [x] Delta"},
        {"spaces then a tab in a list of two spaces a level", "- Alpha\n  - Bravo\n  \t- Charlie\n \t- Delta"},
        {"spaces then a tab under a number", "1. Alpha\n  \t- Bravo\n   1. Charlie\n   \t- Delta"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QString markdown = QString::fromUtf8(shape.markdown);
        const test::GfmDocument doc(markdown, {"tasklist"});
        EXPECT_EQ(MarkdownToHTML::render(markdown).toStdString(), PageMarkup().of(doc.root()).toStdString());
    }
}
