#include "editor/textview/ToggleTitleEdits.h"

#include "editor/blocks/Toggles.h"
#include "editor/text/TextStorage.h"
#include "editor/textview/DropAwareTextView.h"
#include "markdown/MarkdownText.h"

#include <algorithm>

namespace tollvane {

bool ToggleTitleEdits::textMayHoldToggles() const
{
    // The storage's census answers for its own text without a scan.
    if (const auto kept = MarkdownText::MarkerCensus::known(m_view.string(), QLatin1StringView("<details")))
        return *kept;
    if (m_toggleScanSerial != m_view.textChangeSerial() || m_toggleScanLength != m_view.textStorage().length()) {
        // Once per text, not per keystroke or paint: a long note makes this search cost more than either.
        m_toggleScanSerial = m_view.textChangeSerial();
        m_toggleScanLength = m_view.textStorage().length();
        // A "<" search runs at memory speed; only where one stands is "details" compared without case.
        const QString text = m_view.string();
        m_textHasToggles = false;
        for (qsizetype i = text.indexOf(u'<'); i >= 0 && !m_textHasToggles; i = text.indexOf(u'<', i + 1))
            m_textHasToggles = QStringView(text).sliced(i + 1).startsWith(u"details", Qt::CaseInsensitive);
    }
    return m_textHasToggles;
}

bool ToggleTitleEdits::caretInTitle()
{
    return textMayHoldToggles() && ToggleTitle::documentTitleRange(m_view.string(), m_view.selectedRange().location);
}

bool ToggleTitleEdits::enter()
{
    if (!textMayHoldToggles())
        return false;
    const auto enter = ToggleTitle::enter(m_view.string(), m_view.selectedRange().location);
    if (!enter)
        return false;
    if (enter->kind == ToggleTitle::Enter::Case::caretMove) {
        m_view.setSelectedRange(TextRange(std::clamp(enter->caret, 0, m_view.textStorage().length()), 0));
        return true;
    }
    const auto& splice = enter->splice;
    m_view.guardedEdit(TextRange(splice.location, splice.length), splice.replacementText, splice.newCaretLocation);
    return true;
}

bool ToggleTitleEdits::insert(const QString& typed, TextRange proposed)
{
    if (!textMayHoldToggles())
        return false;
    const QString text = m_view.string();
    const auto range = ToggleTitle::adjustedRange(text, proposed);
    const auto clean = ToggleTitle::sanitizedInsertion(text, range.value_or(proposed), typed);
    if (!range && !clean)
        return false;
    m_view.TextView::insertText(clean.value_or(typed), range.value_or(proposed));
    return true;
}

std::optional<ToggleTitleEdits::MarkedText> ToggleTitleEdits::markedText(
    const QString& marked, TextRange selected, TextRange replacement)
{
    if (replacement.location < 0 || !textMayHoldToggles())
        return std::nullopt;
    const QString text = m_view.string();
    const auto range = ToggleTitle::adjustedRange(text, replacement);
    const auto clean = ToggleTitle::sanitizedInsertion(text, range.value_or(replacement), marked);
    if (!range && !clean)
        return std::nullopt;
    MarkedText out {clean.value_or(marked), selected, range.value_or(replacement)};
    const int length = int(out.text.size());
    out.selected.location = std::clamp(out.selected.location, 0, length);
    out.selected.length = std::clamp(out.selected.length, 0, length - out.selected.location);
    return out;
}

bool ToggleTitleEdits::kill(bool forward, bool wordwise)
{
    if (!textMayHoldToggles())
        return false;
    const QString text = m_view.string();
    const TextRange sel = m_view.selectedRange();
    if (!sel.isEmpty()) {
        const auto range = ToggleTitle::adjustedRange(text, sel);
        if (!range)
            return false;
        if (range->isEmpty())
            m_view.setSelectedRange(*range);
        else
            m_view.guardedEdit(*range, {}, range->location);
        return true;
    }
    const auto title = ToggleTitle::documentTitleRange(text, sel.location);
    if (!title)
        return false;
    const QStringView units = QStringView(text).sliced(title->location, title->length);
    const int u = std::clamp(sel.location, title->location, title->end()) - title->location;
    const int to = wordwise ? ToggleTitle::wordBoundary(units, u, forward) : (forward ? title->length : 0);
    // A kill never leaves the title.
    const TextRange kill = TextRange::fromBounds(title->location + std::min(u, to), title->location + std::max(u, to));
    if (!kill.isEmpty())
        m_view.guardedEdit(kill, {}, kill.location);
    return true;
}

bool ToggleTitleEdits::adjustSelection()
{
    // A selection reaching into a title's hidden markup is clamped into the title first; nothing left: no command.
    const TextRange sel = m_view.selectedRange();
    if (sel.isEmpty() || !textMayHoldToggles())
        return false;
    const auto adjusted = ToggleTitle::adjustedRange(m_view.string(), sel);
    if (!adjusted)
        return false;
    m_view.setSelectedRange(*adjusted);
    return adjusted->isEmpty();
}

} // namespace tollvane
