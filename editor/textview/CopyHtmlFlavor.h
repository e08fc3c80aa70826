#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The HTML flavour a copy from the editor carries beside the Markdown: the export renderer's HTML of the selected
// Markdown, with no document wrapper. The renderer lives in a layer above the editor, so the application installs
// it once at start; without one a copy carries the Markdown alone.
class CopyHtmlFlavor {
public:
    using Renderer = QString (*)(const QString& markdown);
    static void install(Renderer renderer);
    static std::optional<QString> render(const QString& markdown);

private:
    static Renderer s_renderer;
};

} // namespace tollvane
