#include "editor/textview/PasteConverters.h"

#include "editor/blocks/BlockMove.h"
#include "editor/blocks/ListContinuation.h"
#include "editor/inline/PasteLink.h"
#include "editor/text/TextStorage.h"
#include "editor/textview/DropAwareTextView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tollvane {

namespace {

std::optional<QString> clipboardPlainText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

} // namespace

void PasteConverters::structural(const auto& body)
{
    if (EditorTextViewHost* host = m_view.editorHost())
        host->withStructuralUndoGroup(body);
    else
        body();
}

bool PasteConverters::apply()
{
    return listOrCalloutLines() || m_view.offerCopiedBlocksPaste() || link();
}

bool PasteConverters::listOrCalloutLines()
{
    const TextRange sel = m_view.selectedRange();
    if (!sel.isEmpty())
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || data->hasFormat(BlockClipboard::blocksType()) || !data->hasText())
        return false;
    const auto plan = ListCalloutPaste::plan(m_view.string(), sel.location, data->text());
    if (!plan)
        return false;
    structural(
        [&] { m_view.guardedEdit(TextRange(plan->location, 0), plan->replacementText, plan->newCaretLocation); });
    return true;
}

bool PasteConverters::link()
{
    const auto r = PasteLink::plan(m_view.string(), m_view.selectedRange(), clipboardPlainText());
    if (!r)
        return false;
    structural([&] {
        if (m_view.guardedEdit(r->range, r->replacementText, r->selectedRangeAfter.location))
            m_view.setSelectedRange(r->selectedRangeAfter.clamped(m_view.textStorage().length()));
    });
    return true;
}

} // namespace tollvane
