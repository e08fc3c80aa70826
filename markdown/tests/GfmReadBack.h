// What another Markdown reader makes of a note: its HTML from libcmark-gfm with the table extension.
#pragma once
#include <QString>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdlib>

namespace tollvane::test {

inline QString gfmHtml(const QString& markdown)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension("table"));
    const QByteArray bytes = markdown.toUtf8();
    cmark_parser_feed(parser, bytes.constData(), size_t(bytes.size()));
    cmark_node* doc = cmark_parser_finish(parser);
    char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    const QString out = QString::fromUtf8(html);
    std::free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return out;
}

// The HTML without line breaks between tags, for comparisons.
inline QString gfmFlat(const QString& markdown)
{
    return gfmHtml(markdown).remove(QLatin1Char('\n'));
}

} // namespace tollvane::test
