#include "editor/textview/CopyHtmlFlavor.h"

namespace tollvane {

CopyHtmlFlavor::Renderer CopyHtmlFlavor::s_renderer = nullptr;

void CopyHtmlFlavor::install(Renderer renderer)
{
    s_renderer = renderer;
}

std::optional<QString> CopyHtmlFlavor::render(const QString& markdown)
{
    if (!s_renderer)
        return std::nullopt;
    return s_renderer(markdown);
}

} // namespace tollvane
