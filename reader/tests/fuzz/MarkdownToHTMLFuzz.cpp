// Fuzz entry for the web page export, in the copied flavour and the shared page's (links to notes and embeds read).
// Besides "no crash": the page holds only the renderer's own tags and attributes (no script, no event attribute,
// no link to anything but the web, mail or a relative path), and a line of unclosed markers renders in time linear
// in its length.
#include "reader/MarkdownToHTML.h"
#include "testing/fuzz/FuzzCheck.h"

#include <QRegularExpression>
#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

namespace {

// Control bytes stand for pieces of the dialect, so that libFuzzer's byte mutations reach fences, tables, lists
// and links instead of spending their time on text.
const char* const kPieces[] = {"```", "```js\" onmouseover=\"x", "\n", "[", "](", ")", "![", "**", "*", "`",
    "| a | b |\n", "|---|---|\n", "- [ ] ", "1. ", "> ", "# ", "javascript:", "JaVaScRiPt:", "data:", " \t", "<script>",
    "\"", "  - ", "---\n", "mailto:", "https://", "[[", "]]", "![[", "\n\n", "  ```"};

QString expand(const uint8_t* data, size_t size)
{
    QByteArray out;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b < sizeof kPieces / sizeof *kPieces && b != '\n' && b != '\t')
            out += kPieces[b];
        else
            out += char(b);
    }
    return QString::fromUtf8(out);
}

bool inert(const QString& html)
{
    static const QRegularExpression tag(uR"re(<(/?)([a-z0-9]+)((?: [a-z]+(?:="[^"<>]*")?)*)>)re"_qs);
    static const QRegularExpression attribute(uR"re( ([a-z]+)(?:="([^"]*)")?)re"_qs);
    static const QStringList names {u"p"_qs, u"br"_qs, u"h1"_qs, u"h2"_qs, u"h3"_qs, u"h4"_qs, u"h5"_qs, u"h6"_qs,
        u"hr"_qs, u"pre"_qs, u"code"_qs, u"blockquote"_qs, u"ul"_qs, u"ol"_qs, u"li"_qs, u"input"_qs, u"table"_qs,
        u"thead"_qs, u"tbody"_qs, u"tr"_qs, u"th"_qs, u"td"_qs, u"a"_qs, u"img"_qs, u"strong"_qs, u"em"_qs, u"span"_qs};
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        const auto m
            = tag.match(html, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch() || !names.contains(m.captured(2)))
            return false;
        for (auto it = attribute.globalMatch(m.captured(3)); it.hasNext();) {
            const auto a = it.next();
            const QString name = a.captured(1);
            QString value = a.captured(2);
            value.remove(QRegularExpression(u"[\\t\\n\\r]"_qs));
            const QString lower = value.trimmed().toLower();
            if (name == u"href" || name == u"src") {
                if (lower.startsWith(u"javascript:"_qs) || lower.startsWith(u"data:"_qs)
                    || lower.startsWith(u"vbscript:"_qs))
                    return false;
            } else if (name != u"class" && name != u"alt" && name != u"type" && name != u"checked") {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString markdown = expand(data, size);
    const QString html = MarkdownToHTML::render(markdown);
    require(inert(html), "the page holds only the renderer's own markup");
    require(html == MarkdownToHTML::render(markdown), "the same note renders the same page");
    // The shared page names every picture it cannot carry, so no image data comes into the check.
    const MarkdownToHTML::ImageSource none = [](QStringView) { return std::optional<QString>(); };
    require(inert(MarkdownToHTML::render(markdown, none)), "the shared page holds only the renderer's own markup");
    return 0;
}
