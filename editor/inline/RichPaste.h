#pragma once
#include <QString>
#include <optional>

class QMimeData;

namespace tollvane {

// The rich paste's decision over a clipboard, in the editor's order: the HTML flavour through the fragment
// reader, then the plain text as a list or a tab-separated table, then the rich text read by the editor's
// pasteboard reader. None declines the paste to the next handler. The caller checks the selection is empty and
// the caret is outside a toggle title.
struct RichPaste {
    static std::optional<QString> markdown(const QMimeData& data);
};

} // namespace tollvane
