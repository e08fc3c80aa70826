#include "editor/textview2/TextView2NoteLinks.h"

#include "design/QuietPal.h"
#include "editor/inline/views/SlashMenuOverlayView.h"
#include "editor/overlays/EditorOverlayHost.h"
#include "editor/text/TextView.h"

#include <algorithm>

namespace tollvane {

MarkdownTextView2NoteLinkMenu::MarkdownTextView2NoteLinkMenu(
    TextView& view, EditorOverlayHost& overlays, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_overlays(overlays)
    , m_placer(view, overlays)
{
}

MarkdownTextView2NoteLinkMenu::~MarkdownTextView2NoteLinkMenu() = default;

QStringList MarkdownTextView2NoteLinkMenu::titles() const
{
    return m_open ? NoteLinkAutocomplete::matchingTitles(m_open->query, m_docs, NoteLinkAutocomplete::limit)
                  : QStringList();
}

void MarkdownTextView2NoteLinkMenu::textChanged(bool typedOne)
{
    if (m_applying)
        return;
    const QString& text = m_view.string();
    const int caret = std::clamp(m_view.selectedRange().location, 0, int(text.size()));
    if (!m_open) {
        // The second "[" of a pair just typed.
        if (typedOne && caret >= 2
            && NoteLinkAutocomplete::shouldTriggerOnSecondBracket(QStringView(text).first(caret - 1), caret - 1)
            && text[caret - 1] == u'[')
            openAt(caret - 2);
        return;
    }
    const auto next = NoteLinkAutocomplete::updatedOpenState(text, caret, *m_open);
    if (!next) {
        dismiss();
        return;
    }
    if (next->query == m_open->query && next->triggerLocation == m_open->triggerLocation)
        return;
    m_open = next;
    present();
}

void MarkdownTextView2NoteLinkMenu::openAt(int triggerLocation)
{
    m_open = NoteLinkAutocomplete::OpenState {triggerLocation, QString(), 0};
    m_placer.forgetSide();
    const auto next = NoteLinkAutocomplete::updatedOpenState(m_view.string(), m_view.selectedRange().location, *m_open);
    if (!next) {
        dismiss();
        return;
    }
    m_open = next;
    present();
}

bool MarkdownTextView2NoteLinkMenu::key(EditorKey key)
{
    return m_open
        && TextView2CaretMenuPlacer::routeKey(
            key, m_open->highlightedIndex, titles().size(), [this] { present(); },
            [this] { return applyHighlighted(); }, [this] { return dismiss(); });
}

bool MarkdownTextView2NoteLinkMenu::dismiss()
{
    const bool was = m_open.has_value();
    m_open.reset();
    m_placer.close(m_overlay);
    return was;
}

bool MarkdownTextView2NoteLinkMenu::applyHighlighted()
{
    if (!m_open)
        return false;
    const QStringList found = titles();
    const NoteLinkAutocomplete::OpenState open = *m_open;
    dismiss();
    // No note matches what was typed: the list closes, the text stays.
    if (open.highlightedIndex < 0 || open.highlightedIndex >= found.size())
        return true;
    const QString text = m_view.string();
    const auto done = NoteLinkAutocomplete::applyCompletion(text, open, found[open.highlightedIndex]);
    m_applying = true;
    // Only the part between the trigger and the old end changes, so the rest of the note keeps its layout.
    int head = 0;
    while (head < text.size() && head < done.newText.size() && text[head] == done.newText[head])
        ++head;
    int tail = 0;
    while (tail < text.size() - head && tail < done.newText.size() - head
        && text[text.size() - 1 - tail] == done.newText[done.newText.size() - 1 - tail])
        ++tail;
    const int caret = int(std::clamp<qint64>(done.newCaretLocation, 0, done.newText.size()));
    m_view.applyEdit(TextRange(head, int(text.size()) - tail - head),
        done.newText.mid(head, done.newText.size() - tail - head), TextRange(caret, 0));
    m_applying = false;
    return true;
}

void MarkdownTextView2NoteLinkMenu::rowClicked(qint64 index)
{
    if (!m_open)
        return;
    m_open->highlightedIndex = index;
    applyHighlighted();
}

void MarkdownTextView2NoteLinkMenu::rowHovered(qint64 index)
{
    if (!m_open || m_overlays.isUpdating() || index == m_open->highlightedIndex)
        return;
    m_open->highlightedIndex = index;
    present();
}

void MarkdownTextView2NoteLinkMenu::present()
{
    if (!m_open)
        return;
    EditorOverlayHost::Update update(m_overlays);
    if (!m_overlay) {
        m_overlay = new NoteLinkOverlayView;
        m_overlay->setObjectName(QStringLiteral("textView2NoteLinkMenu"));
        QPalette palette = quietWidgetPalette(m_scheme);
        palette.setColor(QPalette::Window, QuietPal(m_scheme).panel);
        m_overlay->setPalette(palette);
        connect(m_overlay, &NoteLinkOverlayView::rowSelected, this, &MarkdownTextView2NoteLinkMenu::rowClicked);
        connect(m_overlay, &NoteLinkOverlayView::rowHovered, this, &MarkdownTextView2NoteLinkMenu::rowHovered);
        m_overlays.adopt(m_overlay);
    }
    const QStringList found = titles();
    m_overlay->setContent(found, m_open->highlightedIndex, std::nullopt);
    m_placer.place(m_overlay, int(m_open->triggerLocation),
        [&](double maxHeight) { m_overlay->setContent(found, m_open->highlightedIndex, maxHeight); });
}

} // namespace tollvane
