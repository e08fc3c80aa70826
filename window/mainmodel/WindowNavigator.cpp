#include "window/mainmodel/WindowNavigator.h"

#include "graph/WikilinkTarget.h"
#include "platform/settings/UserDefaults.h"
#include "vault/folders/FolderDisplayName.h"
#include "window/chrome/TabStripDropPayload.h"
#include "window/mainmodel/WindowRouting.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/NoteTabsMemory.h"

#include <QFileInfo>

#include <QSet>

namespace tollvane {

WindowNavigator::WindowNavigator(VaultBrowserModel& lib, WindowNav& nav, std::function<void()> flushBeforeSelection,
    std::function<bool()> draftSeeded, QObject* parent)
    : QObject(parent)
    , m_lib(lib)
    , m_nav(nav)
    , m_flushBeforeSelection(std::move(flushBeforeSelection))
    , m_draftSeeded(std::move(draftSeeded))
{
    // Before the model selects the moved note, so that selection finds the renamed tab instead of opening one.
    // Not through setTabs: the selection still names the old path and must not be sent there.
    connect(&m_lib, &VaultBrowserModel::noteMoved, this, [this](const QString& from, const QString& to) {
        adopt(m_tabs.renamingNote(from, to));
        emit stripChanged();
    });
    connect(&m_lib, &VaultBrowserModel::folderMoved, this, [this](const QString& from, const QString& to) {
        adopt(m_tabs.renamingFolder(from, to));
        emit stripChanged();
    });
}

void WindowNavigator::setTabs(const NoteTabs& tabs)
{
    m_tabs = tabs;
    emit tabsChanged();
    // The active note tab carries the selection.
    const auto& active = m_tabs.active();
    if (active.kind == NoteTabs::Kind::note && active.noteID
        && !(m_lib.selectedID() && NoteTabs::sameNote(*m_lib.selectedID(), *active.noteID))) {
        m_tabDrivenSelection = active.noteID;
        changeSelectedNote(active.noteID);
    }
}

void WindowNavigator::navigate(const WindowNav::Nav& nav)
{
    m_nav.setNav(nav);
    const NoteTabs next = WindowTabsFollow::afterNavigate(m_tabs, nav);
    if (!(next == m_tabs))
        setTabs(next);
    m_tabDrivenSelection.reset();
    // The list tab is titled by the page it shows, which changed even when the tabs did not.
    emit pageChanged();
}

void WindowNavigator::openNote(const QString& id, bool newTab)
{
    // The note's tab before the notes page: the other way round the page showed its list on the way, and the list
    // forms the rows of every note when it shows (half a second of the main thread at 100,000 notes).
    setTabs(newTab ? m_tabs.openInNew(id) : m_tabs.openReplacingActive(id));
    m_nav.showNotesPage();
    m_tabDrivenSelection = id;
    changeSelectedNote(id);
    emit contentChanged();
}

void WindowNavigator::openRespectingPromotion(const QString& id)
{
    setTabs(m_tabs.openRespectingPromotion(id));
    changeSelectedNote(id);
}

void WindowNavigator::changeSelectedNote(const std::optional<QString>& id)
{
    if (id == m_lib.selectedID()) {
        // A load of it under way already (the selection just made) brings the body: another would overtake it and
        // put the note's text a round trip later.
        if (id && !(m_draftSeeded && m_draftSeeded()) && !m_lib.bodyLoadPending())
            m_lib.loadBody();
        return;
    }
    // A selection made here saves the open draft first; the save writes to the note it was loaded from.
    if (m_flushBeforeSelection)
        m_flushBeforeSelection();
    m_lib.setSelectedID(id);
}

void WindowNavigator::openPaletteTarget(const PaletteTarget& target, bool newTab)
{
    if (const auto* note = std::get_if<PaletteTargets::Note>(&target))
        openNote(note->path, newTab);
    else if (const auto* task = std::get_if<PaletteTargets::ActionItem>(&target))
        openNote(task->sourcePath, newTab);
    else if (const auto* folder = std::get_if<PaletteTargets::Folder>(&target))
        navigate(WindowNav::Nav::ofFolder(folder->path));
    else if (const auto* ask = std::get_if<PaletteTargets::Ask>(&target)) {
        navigate(WindowNav::Nav::of(WindowNav::Nav::Case::chat));
        emit askRequested(ask->query);
    }
    // Commands run the palette's actions in the palette itself.
}

void WindowNavigator::activateTab(int index)
{
    if (index >= 0 && index < m_tabs.tabs.size()) {
        NoteTabs next = m_tabs;
        next.activeIndex = index;
        setTabs(next);
    }
    adoptActiveTabSelection();
    emit revealActiveTabRequested();
}

void WindowNavigator::closeTab(int index)
{
    // Closing a tab behind the active one leaves the page and the selection alone.
    const bool wasActive = index == m_tabs.activeIndex;
    setTabs(m_tabs.closing(index));
    if (wasActive) {
        adoptActiveTabSelection();
        emit revealActiveTabRequested();
    }
}

void WindowNavigator::closeAllTabs()
{
    setTabs(m_tabs.closingOthers(0));
    changeSelectedNote(std::nullopt);
    emit revealActiveTabRequested();
}

void WindowNavigator::adoptActiveTabSelection()
{
    const auto& tab = m_tabs.active();
    if (tab.noteID) {
        m_tabDrivenSelection = m_lib.selectedID() == tab.noteID ? std::nullopt : tab.noteID;
        changeSelectedNote(tab.noteID);
        return;
    }
    m_tabDrivenSelection.reset();
    if (tab.kind != NoteTabs::Kind::list)
        changeSelectedNote(std::nullopt);
}

void WindowNavigator::followSelection()
{
    const auto id = m_lib.selectedID();
    const bool tabDriven = m_tabDrivenSelection && id && *m_tabDrivenSelection == *id;
    m_tabDrivenSelection.reset();
    const bool automatic = m_lib.autoSelectedID() && id && *m_lib.autoSelectedID() == *id;
    if (automatic)
        m_lib.clearAutoSelectedID();
    setTabs(WindowTabsFollow::afterSelection(m_tabs, id, tabDriven, automatic));
}

void WindowNavigator::openSettings(SettingsRoute::EntryPoint entry)
{
    const bool inSettings = m_nav.nav().kind == WindowNav::Case::settings;
    m_settingsRoute.open(
        entry, {QVariant::fromValue(m_nav.nav()), m_tabs.activeIndex}, inSettings, UserDefaults::standard());
    navigate(WindowNav::Nav::of(WindowNav::Case::settings));
}

void WindowNavigator::leaveSettings()
{
    const auto place = m_settingsRoute.returnPlace;
    m_settingsRoute.returnPlace.reset();
    const qint64 target = place ? place->activeTabIndex : 0;
    if (target >= 0 && target < m_tabs.tabs.size() && target != m_tabs.activeIndex) {
        m_tabs.activeIndex = target;
        emit stripChanged();
        adoptActiveTabSelection();
    }
    // The page is set on the model directly, so the restored tab stays in front.
    m_nav.setNav(place ? place->page.value<WindowNav::Nav>() : WindowNav::Nav::of(WindowNav::Case::home));
    emit contentChanged();
}

const CopilotNoteIndex& WindowNavigator::copilotNoteIndex(const std::optional<QString>& vaultRoot)
{
    return m_copilotIndex.index(m_lib.docs(), m_lib.docsGeneration(), vaultRoot);
}

bool WindowNavigator::openCopilotLink(const QString& relativePath, const std::optional<QString>& vaultRoot)
{
    const auto& index = copilotNoteIndex(vaultRoot);
    if (!index.idByPath.contains(relativePath))
        return false;
    // Its tab comes to the front as well when the note is selected already: the tabs follow only a change of the
    // selection, and a citation is mostly of the note one asked about.
    openRespectingPromotion(index.idByPath.value(relativePath));
    // From Home, a new note, Tasks or any page that is not the notes': the note comes to the front, not only its tab.
    m_nav.showNotesPage();
    emit contentChanged();
    return true;
}

void WindowNavigator::keepPreview()
{
    if (m_tabs.active().isPreview)
        setTabs(m_tabs.promote(m_tabs.activeIndex));
}

void WindowNavigator::openLink(const QString& target, bool newTab)
{
    const VaultDocs& docs = m_lib.docs();
    std::optional<QString> path;
    for (const VaultDoc& doc : docs)
        if (NoteTabs::sameNote(doc.path, target))
            path = doc.path;
    if (!path)
        if (const auto at = WikilinkTargetIndex(docs).resolve(WikilinkTarget::target(target)))
            path = docs[*at].path;
    if (path)
        openNote(*path, newTab);
}

void WindowNavigator::dropOnStrip(const QString& text, int target)
{
    QSet<QString> known;
    for (const VaultDoc& d : m_lib.docs())
        known.insert(d.path);
    const auto decision
        = TabStripDrop::decide(TabStripDropPayload::parse(text), target, int(m_tabs.tabs.size()), known);
    if (decision.kind == TabStripDrop::Kind::moveTab)
        setTabs(m_tabs.moving(decision.from, decision.to));
    else if (decision.kind == TabStripDrop::Kind::openNote) {
        setTabs(m_tabs.inserting(decision.noteID, target));
        changeSelectedNote(decision.noteID);
    }
}

QString WindowNavigator::tabTitle(const NoteTabs::Tab& tab) const
{
    switch (tab.kind) {
    case NoteTabs::Kind::list:
        return m_nav.nav().kind == WindowNav::Case::folder && !m_nav.nav().folder.isEmpty()
            ? FolderDisplayName::title(m_nav.nav().folder)
            : LibraryCopy::text("library.nav.all_notes", "All Notes");
    case NoteTabs::Kind::newNote:
        return LibraryCopy::text("library.tabs.new_note_title", "New note");
    case NoteTabs::Kind::chat:
        if (m_chatTabTitle)
            return m_chatTabTitle();
        break;
    case NoteTabs::Kind::note:
    case NoteTabs::Kind::empty:
        break;
    }
    if (!tab.noteID)
        return LibraryCopy::text("library.tabs.new_tab_title", "New tab");
    // The note of the path, as the generation's cache finds it; the loop below only catches another spelling of it.
    const VaultDoc* doc = m_lib.generationCache().selected(tab.noteID, m_lib.docsGeneration(), m_lib.docs());
    const QString untitled = LibraryCopy::text("library.tabs.untitled_note_title", "Untitled");
    if (doc)
        return doc->title.trimmed().isEmpty() ? untitled : doc->title;
    for (const VaultDoc& d : m_lib.docs())
        if (NoteTabs::sameNote(d.path, *tab.noteID))
            return d.title.trimmed().isEmpty() ? untitled : d.title;
    // A tab restored before the vault is read: its file's name until the scan gives the note's title.
    if (m_lib.docs().isEmpty() && !m_lib.lastScanCompleted())
        if (const QString name = QFileInfo(*tab.noteID).completeBaseName(); !name.trimmed().isEmpty())
            return name;
    return untitled;
}

void WindowNavigator::rememberTabs() const
{
    UserDefaults::standard().set(
        QString::fromLatin1(NoteTabsMemory::prefsKey), QString::fromUtf8(NoteTabsMemory::encode(m_tabs)));
}

void WindowNavigator::restoreTabs(const std::optional<QString>& vaultRoot)
{
    const auto kept = UserDefaults::standard().string(QString::fromLatin1(NoteTabsMemory::prefsKey));
    if (!vaultRoot || !kept)
        return;
    const QString prefix = *vaultRoot + QLatin1Char('/');
    const NoteTabs tabs = NoteTabsMemory::decode(
        kept->toUtf8(), [&](const QString& id) { return id.startsWith(prefix) && QFileInfo(id).isFile(); });
    if (tabs.tabs.size() < 2)
        return;
    setTabs(tabs);
    // A note in front shows on the notes page, not behind the start page.
    if (tabs.active().kind == NoteTabs::Kind::note) {
        m_nav.showNotesPage();
        emit contentChanged();
    }
}

void WindowNavigator::closeTabsOfGoneNotes()
{
    // Most ids are found as they are, through the generation's index; the composed set of every path (100,000
    // strings in a large vault, at each change) is made only when one is not.
    std::optional<QSet<QString>> present;
    const NoteTabs next = m_tabs.closingMissingNotes([&](const QString& id) {
        if (m_lib.generationCache().selected(id, m_lib.docsGeneration(), m_lib.docs()))
            return true;
        if (!present) {
            present.emplace();
            for (const VaultDoc& doc : m_lib.docs())
                present->insert(doc.path.normalized(QString::NormalizationForm_C));
        }
        return present->contains(id.normalized(QString::NormalizationForm_C));
    });
    if (next == m_tabs)
        return;
    const bool activeGone = next.active().id != m_tabs.active().id;
    setTabs(next);
    if (activeGone)
        activateTab(int(next.activeIndex));
    emit stripChanged();
}

} // namespace tollvane
