#pragma once
#include "editor/inline/InlineFormat.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace tollvane {

// The link command (Command-K, the toolbar's link button) and link clicks, as pure decisions.
struct InlineLink {
    // A web address (http or https, scheme in any case) or none.
    static std::optional<QUrl> externalURL(const QString& address);
    // The address to open for a click at an offset, or none (the click goes on as usual).
    static std::optional<QUrl> clickTarget(const QString& text, int characterIndex);

    struct Command {
        enum class Kind { editAddress, wrapSelection };
        Kind kind = Kind::editAddress;
        TextRange anchorRange; // where the panel hangs
        QString initialURL;
        TextRange targetRange; // the link's address, or the selection
        bool operator==(const Command&) const = default;
    };
    // None: the command does not apply (empty selection outside a link) and the key is not consumed.
    static std::optional<Command> command(
        const QString& text, TextRange selection, const std::optional<QString>& pasteboardString);
    // The edit for committed field text, on the text current at commit time; none changes nothing.
    static std::optional<InlineFormat::Replacement> commit(
        const QString& text, const Command& command, const QString& fieldText);
};

} // namespace tollvane
