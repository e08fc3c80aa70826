#include "editor/inline/InlineLink.h"

#include "markdown/LinkSpan.h"

namespace tollvane {

std::optional<QUrl> InlineLink::externalURL(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url;
}

std::optional<QUrl> InlineLink::clickTarget(const QString& text, int characterIndex)
{
    const auto match = LinkSpan::find(text, characterIndex);
    if (!match)
        return std::nullopt;
    return externalURL(match->url);
}

std::optional<InlineLink::Command> InlineLink::command(
    const QString& text, TextRange selection, const std::optional<QString>& pasteboardString)
{
    const auto match = LinkSpan::find(text, selection.location);
    if (match && selection.length == 0)
        return Command {Command::Kind::editAddress, match->labelRange, match->url, match->urlRange};
    if (selection.length == 0)
        return std::nullopt;
    QString initial;
    if (pasteboardString && InlineFormat::isURL(*pasteboardString))
        initial = pasteboardString->trimmed();
    return Command {Command::Kind::wrapSelection, selection, initial, selection};
}

std::optional<InlineFormat::Replacement> InlineLink::commit(
    const QString& text, const Command& command, const QString& fieldText)
{
    const QString t = fieldText.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    if (command.kind == Command::Kind::wrapSelection)
        return InlineFormat::linkWrap(text, command.targetRange, t);
    const TextRange r = command.targetRange;
    // The ranges were taken when the panel opened; an address that no longer stands there (the note changed
    // meanwhile) must not be overwritten blindly.
    if (r.location < 0 || r.end() > text.size() || QStringView(text).mid(r.location, r.length) != command.initialURL)
        return std::nullopt;
    return InlineFormat::Replacement {r, t, TextRange(r.location + int(t.size()), 0)};
}

} // namespace tollvane
