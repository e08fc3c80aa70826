#include "editor/textview/MarkdownTextView.h"

#include "editor/markdown/EditorCoordinator.h"
#include "vault/notes/AttachmentPlan.h"

namespace tollvane {

void MarkdownTextView::setFoldExpandRequest(const EditorFoldExpandRequest& request)
{
    if (request.token == m_appliedFoldExpandToken)
        return;
    m_appliedFoldExpandToken = request.token;
    const QSet<int> toggles = m_view->state().collapsedToggles - request.toggleOrdinals;
    const QSet<int> headings = m_view->state().collapsedHeadings - request.headingOrdinals;
    if (toggles == m_view->state().collapsedToggles && headings == m_view->state().collapsedHeadings)
        return;
    // Opened to show something: not remembered until the next fold the user makes.
    m_view->state().collapsedToggles = toggles;
    m_view->state().collapsedHeadings = headings;
    m_coordinator->restyler().setCollapsedHeadings(headings);
    emit m_view->toggleFoldChanged();
}

void MarkdownTextView::setEmbedDropRequest(const EditorEmbedDropRequest& request)
{
    // Taken as applied before it is tried: a drop that fails is not tried again with the same token.
    if (request.token == m_appliedEmbedDropToken || request.names.isEmpty())
        return;
    m_appliedEmbedDropToken = request.token;
    m_coordinator->applyEditorAttachmentDrop(request.names, request.offset);
}

bool EditProtocol::applyEditorAttachmentDrop(const QStringList& names, qsizetype offset)
{
    if (!m_view)
        return false;
    const auto inserted = AttachmentEmbed::editorDropInsertion(m_view->string(), names, offset);
    if (!inserted)
        return false;
    withStructuralUndoGroup([&] { applyWholeDocumentReplacement(inserted->first, int(inserted->second)); });
    return true;
}

} // namespace tollvane
