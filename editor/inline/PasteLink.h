#pragma once
#include "editor/inline/InlineFormat.h"

#include <QString>
#include <optional>

namespace tollvane {

// A web address pasted over a selection wraps the selection as a link, unless the selection touches a link
// or code.
struct PasteLink {
    static std::optional<InlineFormat::Replacement> plan(
        const QString& text, TextRange selectedRange, const std::optional<QString>& pasteboardString);
    static bool intersectsCodeSpan(const QString& text, TextRange range);
};

} // namespace tollvane
