// What another Markdown reader makes of a note: libcmark-gfm's tree of it, and its HTML with the table extension.
#pragma once
#include <QString>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdlib>
#include <initializer_list>

namespace tollvane::test {

// A note as libcmark-gfm parses it with the named extensions ("table", "tasklist"); the tree lives as long as this.
class GfmDocument {
public:
    GfmDocument(const QString& markdown, std::initializer_list<const char*> extensions)
    {
        cmark_gfm_core_extensions_ensure_registered();
        m_parser = cmark_parser_new(CMARK_OPT_DEFAULT);
        for (const char* name : extensions)
            cmark_parser_attach_syntax_extension(m_parser, cmark_find_syntax_extension(name));
        const QByteArray bytes = markdown.toUtf8();
        cmark_parser_feed(m_parser, bytes.constData(), size_t(bytes.size()));
        m_root = cmark_parser_finish(m_parser);
    }
    ~GfmDocument()
    {
        cmark_node_free(m_root);
        cmark_parser_free(m_parser);
    }
    GfmDocument(const GfmDocument&) = delete;
    GfmDocument& operator=(const GfmDocument&) = delete;

    cmark_node* root() const { return m_root; }
    QString html() const
    {
        char* html = cmark_render_html(m_root, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(m_parser));
        const QString out = QString::fromUtf8(html);
        std::free(html);
        return out;
    }

private:
    cmark_parser* m_parser = nullptr;
    cmark_node* m_root = nullptr;
};

inline QString gfmHtml(const QString& markdown)
{
    return GfmDocument(markdown, {"table"}).html();
}

// The HTML without line breaks between tags, for comparisons.
inline QString gfmFlat(const QString& markdown)
{
    return gfmHtml(markdown).remove(QLatin1Char('\n'));
}

} // namespace tollvane::test
