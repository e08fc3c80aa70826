#include "window/mainmodel/WindowNavigator.h"

#include "window/mainmodel/WindowRouting.h"

namespace tollvane {

WindowNavigator::WindowNavigator(VaultBrowserModel& lib, WindowNav& nav, std::function<void()> flushBeforeSelection,
    std::function<bool()> draftSeeded, QObject* parent)
    : QObject(parent)
    , m_lib(lib)
    , m_nav(nav)
    , m_flushBeforeSelection(std::move(flushBeforeSelection))
    , m_draftSeeded(std::move(draftSeeded))
{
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
    m_nav.showNotesPage();
    setTabs(newTab ? m_tabs.openInNew(id) : m_tabs.openReplacingActive(id));
    m_tabDrivenSelection = id;
    changeSelectedNote(id);
    emit contentChanged();
}

void WindowNavigator::changeSelectedNote(const std::optional<QString>& id)
{
    if (id == m_lib.selectedID()) {
        if (id && !(m_draftSeeded && m_draftSeeded()))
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

} // namespace tollvane
