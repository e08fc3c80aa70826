#include "editor/textview/DropAwareTextView.h"

#include "editor/blocks/Toggles.h"
#include "editor/text/TextStorage.h"

#include <QMimeData>

namespace tollvane {

bool DropAwareTextView::textMayHoldToggles() const
{
    if (m_toggleScanSerial != textChangeSerial() || m_toggleScanLength != textStorage().length()) {
        // Once per text, not per keystroke or paint: a long note makes this search cost more than either.
        m_toggleScanSerial = textChangeSerial();
        m_toggleScanLength = textStorage().length();
        // A "<" search runs at memory speed; only where one stands is "details" compared without case.
        const QString text = string();
        m_textHasToggles = false;
        for (qsizetype i = text.indexOf(u'<'); i >= 0 && !m_textHasToggles; i = text.indexOf(u'<', i + 1))
            m_textHasToggles = QStringView(text).sliced(i + 1).startsWith(u"details", Qt::CaseInsensitive);
    }
    return m_textHasToggles;
}

bool DropAwareTextView::applyToggleTitleEnter()
{
    if (!textMayHoldToggles())
        return false;
    const auto enter = ToggleTitle::enter(string(), selectedRange().location);
    if (!enter)
        return false;
    if (enter->kind == ToggleTitle::Enter::Case::caretMove) {
        setSelectedRange(TextRange(std::clamp(enter->caret, 0, textStorage().length()), 0));
        return true;
    }
    const auto& splice = enter->splice;
    guardedEdit(TextRange(splice.location, splice.length), splice.replacementText, splice.newCaretLocation);
    return true;
}

bool DropAwareTextView::applyToggleTitleInsertion(const QString& typed, TextRange proposed)
{
    if (!textMayHoldToggles())
        return false;
    const QString text = string();
    const auto range = ToggleTitle::adjustedRange(text, proposed);
    const auto clean = ToggleTitle::sanitizedInsertion(text, range.value_or(proposed), typed);
    if (!range && !clean)
        return false;
    TextView::insertText(clean.value_or(typed), range.value_or(proposed));
    return true;
}

std::optional<DropAwareTextView::MarkedTitleText> DropAwareTextView::toggleTitleMarkedText(
    const QString& marked, TextRange selected, TextRange replacement)
{
    if (replacement.location < 0 || !textMayHoldToggles())
        return std::nullopt;
    const QString text = string();
    const auto range = ToggleTitle::adjustedRange(text, replacement);
    const auto clean = ToggleTitle::sanitizedInsertion(text, range.value_or(replacement), marked);
    if (!range && !clean)
        return std::nullopt;
    MarkedTitleText out {clean.value_or(marked), selected, range.value_or(replacement)};
    const int length = int(out.text.size());
    out.selected.location = std::clamp(out.selected.location, 0, length);
    out.selected.length = std::clamp(out.selected.length, 0, length - out.selected.location);
    return out;
}

bool DropAwareTextView::applyToggleTitleKill(bool forward, bool wordwise)
{
    if (!textMayHoldToggles())
        return false;
    const QString text = string();
    const TextRange sel = selectedRange();
    if (!sel.isEmpty()) {
        const auto range = ToggleTitle::adjustedRange(text, sel);
        if (!range)
            return false;
        if (range->isEmpty())
            setSelectedRange(*range);
        else
            guardedEdit(*range, {}, range->location);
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
        guardedEdit(kill, {}, kill.location);
    return true;
}

void DropAwareTextView::transpose()
{
    if (textMayHoldToggles())
        if (const auto inside = ToggleTitle::transposeIsWithinTitle(string(), selectedRange().location); inside && !*inside)
            return;
    TextView::transpose();
}

bool DropAwareTextView::readSelection(const QMimeData& data)
{
    // Into a title only plain text goes, through typing's cleaning: lines become one, tags drop out.
    if (textMayHoldToggles() && data.hasText() && ToggleTitle::documentTitleRange(string(), selectedRange().location)) {
        insertText(data.text());
        return true;
    }
    return TextView::readSelection(data);
}

bool DropAwareTextView::applyTitleSelectionAdjustment()
{
    // A selection reaching into a title's hidden markup is clamped into the title first; nothing left: no command.
    const TextRange sel = selectedRange();
    if (sel.isEmpty() || !textMayHoldToggles())
        return false;
    const auto adjusted = ToggleTitle::adjustedRange(string(), sel);
    if (!adjusted)
        return false;
    setSelectedRange(*adjusted);
    return adjusted->isEmpty();
}

void DropAwareTextView::uppercaseWord()
{
    if (!applyTitleSelectionAdjustment())
        TextView::uppercaseWord();
}

void DropAwareTextView::lowercaseWord()
{
    if (!applyTitleSelectionAdjustment())
        TextView::lowercaseWord();
}

void DropAwareTextView::capitalizeWord()
{
    if (!applyTitleSelectionAdjustment())
        TextView::capitalizeWord();
}

void DropAwareTextView::insertCompletion(const QString& completion, TextRange partialWordRange, bool isFinal)
{
    if (textMayHoldToggles()) {
        const QString text = string();
        const auto range = ToggleTitle::adjustedRange(text, partialWordRange);
        const auto clean = ToggleTitle::sanitizedInsertion(text, range.value_or(partialWordRange), completion);
        if (range || clean)
            return TextView::insertCompletion(clean.value_or(completion), range.value_or(partialWordRange), isFinal);
    }
    TextView::insertCompletion(completion, partialWordRange, isFinal);
}

void DropAwareTextView::deleteSelection()
{
    const TextRange sel = selectedRange();
    if (!sel.isEmpty() && m_hooks.hiddenRangeAdjust)
        if (const auto r = m_hooks.hiddenRangeAdjust(string(), sel)) {
            setSelectedRange(*r);
            if (r->isEmpty())
                return;
        }
    // Inside a title only the title's part of the selection goes.
    if (!sel.isEmpty() && textMayHoldToggles())
        if (const auto a = ToggleTitle::adjustedRange(string(), sel)) {
            if (!a->isEmpty() && !guardedEdit(*a, {}, a->location))
                return;
            setSelectedRange(TextRange(a->location, 0));
            return;
        }
    TextView::deleteSelection();
}

bool DropAwareTextView::caretInToggleTitle()
{
    return textMayHoldToggles() && ToggleTitle::documentTitleRange(string(), selectedRange().location);
}

} // namespace tollvane
