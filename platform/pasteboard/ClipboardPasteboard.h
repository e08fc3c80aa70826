#pragma once
#include "platform/pasteboard/Pasteboard.h"

namespace tollvane {

// QClipboard's clipboard mode (what Ctrl+V pastes), not the X11 selection.
class ClipboardPasteboard final : public Pasteboard {
public:
    void clearContents() override;
    void setString(const QString& text) override;
    std::optional<QString> string() const override;
};

} // namespace tollvane
