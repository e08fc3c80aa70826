#include "editor/textview/MarkdownTextView.h"

#include "editor/blocks/FoldMemory.h"
#include "editor/blocks/Folds.h"
#include "editor/blocks/Toggles.h"
#include "markdown/MarkdownText.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "vault/VaultContainment.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

namespace {

// A note's folds are kept under its place inside the vault, so they follow a vault that is renamed or moved. Files
// kept before named notes by their absolute path: that name is read where the inner one has nothing, and dropped at
// the note's next save.
QString innerKey(const QString& key, const QString& root)
{
    if (QDir::isRelativePath(key))
        return QDir::cleanPath(key);
    QString inner = QDir(root).relativeFilePath(key);
    if (inner == QLatin1String("..") || inner.startsWith(QLatin1String("../"))) {
        const QString realRoot = QFileInfo(root).canonicalFilePath();
        const QString realKey = QFileInfo(key).canonicalFilePath();
        if (!realRoot.isEmpty() && !realKey.isEmpty())
            inner = QDir(realRoot).relativeFilePath(realKey);
    }
    return inner;
}

} // namespace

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
        const QString& given = *m_coordinator->foldMemoryKey;
        const QString key = innerKey(given, m_coordinator->vaultRoot);
        if (headings) {
            store->saveHeadings(
                FoldMemory::headingIdentities(m_view->state().collapsedHeadings, FoldMemory::headingIdents(text)), key);
            if (key != given && !store->loadHeadings(given).isEmpty())
                store->saveHeadings({}, given);
        } else {
            store->save(FoldMemory::identities(m_view->state().collapsedToggles,
                            ToggleBlock::editorToggles(MarkdownText::splitLines(text))),
                key);
            if (key != given && !store->load(given).isEmpty())
                store->save({}, given);
        }
    });
}

void MarkdownTextView::restoreFoldsForArrivedText()
{
    const QString text = m_view->string();
    if (text.isEmpty() || !m_view->state().collapsedToggles.isEmpty())
        return;
    const auto store = foldMemoryStore();
    const QString given = m_coordinator->foldMemoryKey.value_or(QString());
    const QString key = store ? innerKey(given, m_coordinator->vaultRoot) : given;
    const auto kept = [&](QSet<QString> (FoldMemoryStore::*load)(const QString&) const) {
        if (!store)
            return QSet<QString> {};
        QSet<QString> ids = ((*store).*load)(key);
        return ids.isEmpty() && key != given ? ((*store).*load)(given) : ids;
    };
    // Nothing stored: the toggles written to start folded are folded.
    const QSet<QString> toggles = kept(&FoldMemoryStore::load);
    m_blockHost->setCollapsedToggles(toggles.isEmpty()
            ? ToggleFolds::initialCollapse(text)
            : FoldMemory::restore(toggles, ToggleBlock::editorToggles(MarkdownText::splitLines(text))));
    const QSet<QString> headings = kept(&FoldMemoryStore::loadHeadings);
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
