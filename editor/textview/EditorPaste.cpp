#include "editor/textview/DropAwareTextView.h"

#include "editor/blocks/BlockMove.h"
#include "editor/blocks/ListContinuation.h"
#include "editor/blocks/Toggles.h"
#include "editor/inline/PasteLink.h"
#include "editor/text/TextStorage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

// Only plain and HTML clipboards are converted: there is no RTF reader here, so an RTF-only clipboard goes to the
// plain paste.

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

bool DropAwareTextView::handlePasteConverters()
{
    return handleListCalloutMultiLinePaste() || offerCopiedBlocksPaste() || handlePasteLink();
}

bool DropAwareTextView::handleListCalloutMultiLinePaste()
{
    const TextRange sel = selectedRange();
    if (!sel.isEmpty())
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || data->hasFormat(BlockClipboard::blocksType()) || !data->hasText())
        return false;
    const auto plan = ListCalloutPaste::plan(string(), sel.location, data->text());
    if (!plan)
        return false;
    structural([&] { guardedEdit(TextRange(plan->location, 0), plan->replacementText, plan->newCaretLocation); });
    return true;
}

bool DropAwareTextView::handlePasteLink()
{
    const auto r = PasteLink::plan(string(), selectedRange(), clipboardPlainText());
    if (!r)
        return false;
    structural([&] {
        if (guardedEdit(r->range, r->replacementText, r->selectedRangeAfter.location))
            setSelectedRange(r->selectedRangeAfter.clamped(textStorage().length()));
    });
    return true;
}

} // namespace tollvane
