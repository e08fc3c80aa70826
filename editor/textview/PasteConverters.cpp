#include "editor/textview/PasteConverters.h"

#include "editor/blocks/BlockMove.h"
#include "editor/blocks/ListContinuation.h"
#include "editor/blocks/Toggles.h"
#include "editor/inline/PasteLink.h"
#include "editor/inline/RichPaste.h"
#include "editor/markdown/EditorPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tollvane {

void PasteConverters::pasteClipboard()
{
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        paste(*data);
}

void PasteConverters::paste(const QMimeData& data)
{
    if (richText(data) || listOrCalloutLines(data) || m_target.pasteCopiedBlocks() || link(data) || image(data)
        || files(data))
        return;
    m_target.pastePlain(data);
}

bool PasteConverters::read(const QMimeData& data)
{
    if (!data.hasText() || !caretInTitle())
        return false;
    m_target.type(data.text());
    return true;
}

bool PasteConverters::caretInTitle() const
{
    return m_target.mayHoldToggles()
        && ToggleTitle::documentTitleRange(m_target.text(), m_target.selection().location).has_value();
}

bool PasteConverters::richText(const QMimeData& data)
{
    // The inline tools' reader: HTML fragment first, then pasted lists and tables, then the rich-text reader.
    const TextRange sel = m_target.selection();
    const bool rich = data.hasHtml() || data.hasFormat(QStringLiteral("text/rtf"))
        || data.hasFormat(QStringLiteral("application/rtf"));
    if (!sel.isEmpty() || !rich || caretInTitle())
        return false;
    const auto markdown = RichPaste::markdown(data);
    if (!markdown || markdown->isEmpty() || (data.hasText() && *markdown == data.text().trimmed()))
        return false;
    m_target.edit(sel, *markdown, sel.location + int(markdown->size()), std::nullopt);
    return true;
}

bool PasteConverters::listOrCalloutLines(const QMimeData& data)
{
    const TextRange sel = m_target.selection();
    if (!sel.isEmpty() || data.hasFormat(BlockClipboard::blocksType()) || !data.hasText())
        return false;
    const auto plan = ListCalloutPaste::plan(m_target.text(), sel.location, data.text());
    if (!plan)
        return false;
    m_target.edit(TextRange(plan->location, 0), plan->replacementText, plan->newCaretLocation, std::nullopt);
    return true;
}

bool PasteConverters::link(const QMimeData& data)
{
    const auto plain = data.hasText() ? std::optional(data.text()) : std::nullopt;
    const auto r = PasteLink::plan(m_target.text(), m_target.selection(), plain);
    if (!r)
        return false;
    m_target.edit(r->range, r->replacementText, r->selectedRangeAfter.location, r->selectedRangeAfter);
    return true;
}

bool PasteConverters::image(const QMimeData& data)
{
    if (EditorPasteboard::fileURLs(data))
        return false;
    const auto png = EditorPasteboard::pngData(data);
    return png && m_target.pasteImage(*png, m_target.selection().location);
}

bool PasteConverters::files(const QMimeData& data)
{
    if (!m_target.takesFiles())
        return false;
    const auto urls = EditorPasteboard::fileURLs(data);
    return urls && !urls->isEmpty() && m_target.pasteFiles(*urls, m_target.selection().location);
}

} // namespace tollvane
