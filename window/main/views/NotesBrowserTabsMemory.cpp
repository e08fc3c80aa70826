// The window's tabs across runs and the tabs of notes that left the vault: NotesBrowserView's tab bookkeeping.
#include "window/main/views/NotesBrowserView.h"

#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "vault/VaultLocation.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/mainmodel/WindowNavigator.h"
#include "window/notechrome/NoteTabsMemory.h"

#include <QFileInfo>
#include <QSet>

namespace tollvane {

using NavCase = WindowNav::Case;

void NotesBrowserView::rememberTabs() const
{
    UserDefaults::standard().set(
        QString::fromLatin1(NoteTabsMemory::prefsKey), QString::fromUtf8(NoteTabsMemory::encode(m_nav->tabs())));
}

void NotesBrowserView::restoreTabs()
{
    const auto root = VaultLocation::root(Prefs::vaultFolderPath().value_or(QString()));
    const auto kept = UserDefaults::standard().string(QString::fromLatin1(NoteTabsMemory::prefsKey));
    if (!root || !kept)
        return;
    const QString prefix = *root + QLatin1Char('/');
    const NoteTabs tabs = NoteTabsMemory::decode(
        kept->toUtf8(), [&](const QString& id) { return id.startsWith(prefix) && QFileInfo(id).isFile(); });
    if (tabs.tabs.size() < 2)
        return;
    m_nav->setTabs(tabs);
    // A note in front shows on the notes page, not behind the start page.
    if (tabs.active().kind == NoteTabs::Kind::note) {
        m_windowNav->showNotesPage();
        refreshContent();
    }
}

void NotesBrowserView::closeTabsOfGoneNotes()
{
    // A note deleted or moved away by another program leaves the vault between two scans: its tab goes with it.
    QSet<QString> present;
    for (const VaultDoc& doc : m_lib->docs())
        present.insert(doc.path.normalized(QString::NormalizationForm_C));
    const NoteTabs& tabs = m_nav->tabs();
    const NoteTabs next = tabs.closingMissingNotes(
        [&](const QString& id) { return present.contains(id.normalized(QString::NormalizationForm_C)); });
    if (next == tabs)
        return;
    const bool activeGone = next.active().id != tabs.active().id;
    m_nav->setTabs(next);
    if (activeGone)
        activateTab(int(next.activeIndex));
    refreshTabStrip();
}

} // namespace tollvane
