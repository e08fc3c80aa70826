#include "editor/textview/InlineMenuTools.h"
#include "design/QuietPal.h"

#include "editor/inline/NoteLinkAutocomplete.h"
#include "editor/inline/SlashMenuActions.h"
#include "editor/inline/SlashMenuModel.h"
#include "editor/inline/views/SlashMenuOverlayView.h"

namespace tollvane {

namespace {

SlashMenuModel::OpenState slashState(const EditorMenuOpenState& s)
{
    return {s.triggerLocation, s.query, s.highlightedIndex};
}

NoteLinkAutocomplete::OpenState linkState(const EditorMenuOpenState& s)
{
    return {s.triggerLocation, s.query, s.highlightedIndex};
}

template <typename State>
std::optional<EditorMenuOpenState> editorState(const std::optional<State>& s)
{
    if (!s)
        return std::nullopt;
    return EditorMenuOpenState {int(s->triggerLocation), s->query, int(s->highlightedIndex)};
}

} // namespace

bool InlineMenuTools::shouldTriggerOnSlash(const QString& text, int caretLocation) const
{
    return SlashMenuModel::shouldTriggerOnSlash(text, caretLocation);
}

std::optional<EditorMenuOpenState> InlineMenuTools::updatedSlashState(
    const QString& text, int caretLocation, const EditorMenuOpenState& open) const
{
    return editorState(SlashMenuModel::updatedOpenState(text, caretLocation, slashState(open)));
}

int InlineMenuTools::slashRowCount(const QString& query) const
{
    return int(SlashMenuSections::items(query).size());
}

std::optional<SlashRowEffect> InlineMenuTools::applySlashRow(
    const QString& text, TextRange triggerRange, const QString& query, int row) const
{
    const auto items = SlashMenuSections::items(query);
    if (row < 0 || row >= items.size())
        return std::nullopt;
    const SlashMenuModel::OpenState open {triggerRange.location, query, row};
    const auto outcome = SlashMenuActions::apply(text, open, items[row], SlashBlockPlanners::fromBlockLayer());
    switch (outcome.follow) {
    case SlashMenuActions::Follow::pickImage:
        return SlashRowEffect {SlashRowEffect::Kind::pickImage, {}, 0};
    case SlashMenuActions::Follow::openNoteLink:
        if (!outcome.splice)
            return std::nullopt;
        return SlashRowEffect {
            SlashRowEffect::Kind::replaceThenLinkToNote, outcome.splice->newText, int(outcome.splice->newCaretLocation)};
    case SlashMenuActions::Follow::none:
        break;
    }
    if (!outcome.splice)
        return std::nullopt;
    return SlashRowEffect {SlashRowEffect::Kind::replace, outcome.splice->newText, int(outcome.splice->newCaretLocation)};
}

std::optional<std::pair<QString, int>> InlineMenuTools::applyImageEmbed(
    const QString& text, TextRange triggerRange, const QString& attachmentName) const
{
    const auto s = SlashMenuActions::applyImageEmbed(text, triggerRange, attachmentName);
    return std::pair {s.newText, int(s.newCaretLocation)};
}

bool InlineMenuTools::shouldTriggerOnSecondBracket(const QString& text, int caretLocation) const
{
    return NoteLinkAutocomplete::shouldTriggerOnSecondBracket(text, caretLocation);
}

std::optional<EditorMenuOpenState> InlineMenuTools::updatedNoteLinkState(
    const QString& text, int caretLocation, const EditorMenuOpenState& open) const
{
    return editorState(NoteLinkAutocomplete::updatedOpenState(text, caretLocation, linkState(open)));
}

QStringList InlineMenuTools::matchingTitles(const QString& query, const VaultDocs& docs, int limit) const
{
    return NoteLinkAutocomplete::matchingTitles(query, docs, limit);
}

std::pair<QString, int> InlineMenuTools::applyCompletion(
    const QString& text, const EditorMenuOpenState& open, const QString& title) const
{
    const auto c = NoteLinkAutocomplete::applyCompletion(text, linkState(open), title);
    return {c.newText, int(c.newCaretLocation)};
}

QWidget* InlineMenuTools::makeSlashOverlay(QWidget* parent)
{
    auto* view = new SlashMenuOverlayView(parent);
    view->setScheme(scheme);
    return view;
}

QWidget* InlineMenuTools::makeNoteLinkOverlay(QWidget* parent)
{
    auto* view = new NoteLinkOverlayView(parent);
    // A popup's face is the panel, not the page.
    QPalette palette = quietWidgetPalette(scheme);
    palette.setColor(QPalette::Window, QuietPal(scheme).panel);
    view->setPalette(palette);
    return view;
}

void InlineMenuTools::setOverlayInputs(QWidget* overlay, const OverlayInputs& inputs)
{
    // The inputs' callbacks replace the last ones; Qt keeps a slot alive while it runs, so a hover may refresh
    // the overlay that reported it.
    const auto rewire = [&](auto* view, auto selected, auto hovered) {
        QObject::disconnect(view, selected, nullptr, nullptr);
        QObject::disconnect(view, hovered, nullptr, nullptr);
        if (const auto select = inputs.onSelect)
            QObject::connect(view, selected, view, [select](qint64 row) { select(int(row)); });
        if (const auto hover = inputs.onHover)
            QObject::connect(view, hovered, view, [hover](qint64 row) { hover(int(row)); });
    };
    if (auto* slash = qobject_cast<SlashMenuOverlayView*>(overlay)) {
        rewire(slash, &SlashMenuOverlayView::rowSelected, &SlashMenuOverlayView::rowHovered);
        slash->setContent(SlashMenuSections::sections(inputs.state.query), inputs.state.highlightedIndex,
            inputs.state.query, inputs.maxHeight);
    } else if (auto* link = qobject_cast<NoteLinkOverlayView*>(overlay)) {
        rewire(link, &NoteLinkOverlayView::rowSelected, &NoteLinkOverlayView::rowHovered);
        link->setContent(inputs.titles, inputs.state.highlightedIndex, inputs.maxHeight);
    }
}

} // namespace tollvane
