#include "editor/textview/MarkdownTextView.h"

#include "editor/blocks/FoldMemory.h"
#include "editor/blocks/Folds.h"
#include "editor/blocks/Toggles.h"
#include "markdown/MarkdownText.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "vault/VaultContainment.h"

namespace tollvane {

std::optional<FoldMemoryStore> MarkdownTextView::foldMemoryStore() const
{
    // Without a note key or a vault there is nothing to remember the folds under; the titles of a note behind a link
    // out of the vault stay out of the vault's files.
    if (!m_coordinator->foldMemoryKey || m_coordinator->vaultRoot.isEmpty()
        || !VaultContainment::isInside(*m_coordinator->foldMemoryKey, m_coordinator->vaultRoot))
        return std::nullopt;
    return FoldMemoryStore(m_coordinator->vaultRoot, &vaultcrypto::VaultCryptoSession::current);
}

void MarkdownTextView::wireFoldMemory()
{
    connect(m_view, &DropAwareTextView::foldsToRemember, this, [this](bool headings) {
        const auto store = foldMemoryStore();
        if (!store)
            return;
        const QString text = m_view->string();
        const QString& key = *m_coordinator->foldMemoryKey;
        if (headings)
            store->saveHeadings(
                FoldMemory::headingIdentities(m_view->state().collapsedHeadings, FoldMemory::headingIdents(text)), key);
        else
            store->save(FoldMemory::identities(m_view->state().collapsedToggles,
                            ToggleBlock::editorToggles(MarkdownText::splitLines(text))),
                key);
    });
}

void MarkdownTextView::restoreFoldsForArrivedText()
{
    const QString text = m_view->string();
    if (text.isEmpty() || !m_view->state().collapsedToggles.isEmpty())
        return;
    const auto store = foldMemoryStore();
    const QString key = m_coordinator->foldMemoryKey.value_or(QString());
    // Nothing stored: the toggles written to start folded are folded.
    const QSet<QString> toggles = store ? store->load(key) : QSet<QString> {};
    m_blockHost->setCollapsedToggles(toggles.isEmpty()
            ? ToggleFolds::initialCollapse(text)
            : FoldMemory::restore(toggles, ToggleBlock::editorToggles(MarkdownText::splitLines(text))));
    const QSet<QString> headings = store ? store->loadHeadings(key) : QSet<QString> {};
    if (!headings.isEmpty()) {
        m_view->state().collapsedHeadings = FoldMemory::restoreHeadings(headings, FoldMemory::headingIdents(text));
        emit m_view->headingFoldChanged();
    }
    // The caret never rests in what the restored folds hide.
    const int caret = m_view->selectedRange().location;
    if (const auto to = ToggleCaret::skipDestination(text, caret, m_view->state().collapsedToggles))
        m_view->setSelectedRange(TextRange(*to, 0));
    else if (const auto h = HeadingFolds::skipDestination(text, caret, m_view->state().collapsedHeadings))
        m_view->setSelectedRange(TextRange(*h, 0));
}

} // namespace tollvane
