#pragma once
#include "copilot/agent/CopilotContext.h"
#include "vault/VaultDoc.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/nav/WindowNav.h"

#include <optional>

namespace tollvane {

// The open note as the copilot sees it, from what the window shows.
struct CopilotWindowContext {
    static std::optional<CopilotPageContext> pageContext(const std::optional<VaultDoc>& selected,
        const std::optional<QString>& vaultRoot, const WindowNav::Nav& nav, const NoteBody& loadedBody);
};

} // namespace tollvane
