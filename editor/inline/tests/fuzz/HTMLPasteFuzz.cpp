// Fuzz entry for pasted HTML: the fragment reader, the clean-up of comments, style sheets and scripts, the entity
// decoder and the conversion to Markdown. Each input is one clipboard's HTML. The reader never nests deeper than its
// bound, whatever the markup.
#include "editor/inline/HTMLParse.h"
#include "editor/inline/PasteHygiene.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

namespace {

int depth(const QList<HTMLNode>& nodes)
{
    int deepest = 0;
    for (const HTMLNode& node : nodes)
        if (node.isElement)
            deepest = std::max(deepest, 1 + depth(node.children));
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    require(depth(HTMLParse::parse(html)) <= HTMLParse::maxDepth, "elements nest no deeper than the bound");
    const QString stripped = HTMLText::stripNonContent(html);
    require(stripped.size() <= html.size(), "stripping only removes");
    HTMLText::decodeEntities(html);
    PasteHygiene::markdown(html);
    return 0;
}
