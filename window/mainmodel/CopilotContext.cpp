#include "window/mainmodel/CopilotContext.h"
#include "vault/browser/BrowserLibrary.h"

namespace tollvane {

std::optional<CopilotPageContext> CopilotWindowContext::pageContext(const std::optional<VaultDoc>& selected,
    const std::optional<QString>& vaultRoot, const WindowNav::Nav& nav, const NoteBody& loadedBody)
{
    using Case = WindowNav::Case;
    if (!selected || !vaultRoot || !(nav.kind == Case::all || nav.kind == Case::folder))
        return std::nullopt;
    const QString relative = BrowserLibrary::relativePath(selected->path, *vaultRoot).value_or(QString()).trimmed();
    const QString name = selected->title.trimmed();
    if (relative.isEmpty() || name.isEmpty())
        return std::nullopt;
    const QString body = loadedBody.origin == selected->path ? loadedBody.text : selected->bodyText();
    return CopilotPageContext{relative, name, body};
}

} // namespace tollvane
