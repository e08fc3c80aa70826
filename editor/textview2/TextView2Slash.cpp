#include "editor/textview2/TextView2Slash.h"

#include "editor/inline/SlashMenuActions.h"
#include "editor/inline/views/SlashMenuOverlayView.h"
#include "editor/overlays/EditorOverlayHost.h"
#include "editor/text/TextView.h"

#include <algorithm>

namespace tollvane {

MarkdownTextView2SlashMenu::MarkdownTextView2SlashMenu(TextView& view, EditorOverlayHost& overlays, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_overlays(overlays)
    , m_placer(view, overlays)
{
}

MarkdownTextView2SlashMenu::~MarkdownTextView2SlashMenu() = default;

std::optional<SlashMenuModel::OpenState> MarkdownTextView2SlashMenu::follow(
    QStringView text, int caret, const std::optional<SlashMenuModel::OpenState>& open)
{
    const int c = std::clamp(caret, 0, int(text.size()));
    if (c > 0 && text[c - 1] == u'/' && SlashMenuModel::shouldTriggerOnSlash(text.first(c - 1), c - 1))
        return SlashMenuModel::OpenState {c - 1, QString(), 0};
    if (!open)
        return std::nullopt;
    auto next = SlashMenuModel::updatedOpenState(text, c, *open);
    if (!next)
        return std::nullopt;
    // A space right after the slash is prose, not a query.
    if (next->query.startsWith(u' ') || next->query.contains(u'\n'))
        return std::nullopt;
    if (next->query == open->query)
        next->highlightedIndex = open->highlightedIndex;
    return next;
}

void MarkdownTextView2SlashMenu::textChanged()
{
    if (m_applying)
        return;
    const bool wasOpen = m_open.has_value();
    const auto before = m_open;
    m_open = follow(m_view.string(), m_view.selectedRange().location, m_open);
    if (!m_open) {
        dismiss();
        return;
    }
    if (!wasOpen || before->triggerLocation != m_open->triggerLocation)
        m_placer.forgetSide();
    present();
}

bool MarkdownTextView2SlashMenu::key(EditorKey key)
{
    return m_open
        && TextView2CaretMenuPlacer::routeKey(
            key, m_open->highlightedIndex, SlashMenuSections::items(m_open->query).size(), [this] { present(); },
            [this] { return applyHighlighted(); }, [this] { return dismiss(); });
}

bool MarkdownTextView2SlashMenu::dismiss()
{
    const bool was = m_open.has_value();
    m_open.reset();
    m_placer.close(m_overlay);
    return was;
}

bool MarkdownTextView2SlashMenu::applyHighlighted()
{
    if (!m_open)
        return false;
    const SlashMenuModel::OpenState open = *m_open;
    const auto items = SlashMenuSections::items(open.query);
    dismiss();
    // No row left for what was typed: the menu closes and the text stays as it is.
    if (open.highlightedIndex < 0 || open.highlightedIndex >= items.size())
        return true;
    const QString text = m_view.string();
    const auto outcome
        = SlashMenuActions::apply(text, open, items[open.highlightedIndex], SlashBlockPlanners::fromBlockLayer());
    if (!outcome.splice || outcome.splice->newText == text)
        return true;
    m_applying = true;
    const int caret = int(std::clamp<qint64>(outcome.splice->newCaretLocation, 0, outcome.splice->newText.size()));
    m_view.applyEdit(TextRange(0, int(text.size())), outcome.splice->newText, TextRange(caret, 0));
    m_applying = false;
    if (outcome.follow == SlashMenuActions::Follow::openNoteLink && onOpenNoteLink)
        onOpenNoteLink(int(open.triggerLocation));
    return true;
}

void MarkdownTextView2SlashMenu::rowClicked(qint64 index)
{
    if (!m_open)
        return;
    m_open->highlightedIndex = index;
    applyHighlighted();
}

void MarkdownTextView2SlashMenu::rowHovered(qint64 index)
{
    if (!m_open || m_overlays.isUpdating() || index == m_open->highlightedIndex)
        return;
    m_open->highlightedIndex = index;
    if (m_overlay)
        m_overlay->setHighlightedIndex(index);
}

void MarkdownTextView2SlashMenu::present()
{
    if (!m_open)
        return;
    EditorOverlayHost::Update update(m_overlays);
    if (!m_overlay) {
        m_overlay = new SlashMenuOverlayView;
        m_overlay->setObjectName(QStringLiteral("textView2SlashMenu"));
        connect(m_overlay, &SlashMenuOverlayView::rowSelected, this, &MarkdownTextView2SlashMenu::rowClicked);
        connect(m_overlay, &SlashMenuOverlayView::rowHovered, this, &MarkdownTextView2SlashMenu::rowHovered);
        m_overlays.adopt(m_overlay);
    }
    m_overlay->setScheme(m_scheme);
    const auto sections = SlashMenuSections::sections(m_open->query);
    m_overlay->setContent(sections, m_open->highlightedIndex, m_open->query, std::nullopt);
    m_placer.place(m_overlay, int(m_open->triggerLocation),
        [&](double maxHeight) { m_overlay->setContent(sections, m_open->highlightedIndex, m_open->query, maxHeight); });
}

} // namespace tollvane
