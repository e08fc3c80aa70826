#include "window/mainmodel/WindowRouting.h"

#include <algorithm>
#include <cmath>

#include <QUrl>

namespace tollvane {

using Case = WindowNav::Case;

QString TabStripItems::icon(NoteTabs::Kind kind)
{
    switch (kind) {
    case NoteTabs::Kind::list:
        return QStringLiteral("list.bullet");
    case NoteTabs::Kind::note:
        return QStringLiteral("doc.text");
    case NoteTabs::Kind::newNote:
        return QStringLiteral("square.and.pencil");
    case NoteTabs::Kind::empty:
        return QStringLiteral("doc");
    case NoteTabs::Kind::chat:
        break;
    }
    return QStringLiteral("sparkles");
}

bool MainContent::showsTabStrip(const WindowNav::Nav& nav)
{
    return nav.kind == Case::all || nav.kind == Case::folder;
}

bool MainContent::isListPage(const WindowNav::Nav& nav)
{
    return nav.kind == Case::folder || nav.kind == Case::home || nav.kind == Case::all;
}

MainContent::Kind MainContent::decide(
    const WindowNav::Nav& nav, bool hasVaultRoot, bool docsEmpty, NoteTabs::Kind activeTab, bool rootGone)
{
    if (nav.kind == Case::settings)
        return Kind::settings;
    if (!hasVaultRoot)
        return Kind::noVault;
    if (rootGone)
        return Kind::vaultGone;
    if (docsEmpty)
        return Kind::emptyVault;
    switch (nav.kind) {
    case Case::home:
        return Kind::dashboard;
    case Case::chat:
        return Kind::ask;
    case Case::all:
    case Case::folder:
        switch (activeTab) {
        case NoteTabs::Kind::list:
            return Kind::notesList;
        case NoteTabs::Kind::chat:
            return Kind::chat;
        case NoteTabs::Kind::newNote:
            return Kind::composer;
        case NoteTabs::Kind::note:
        case NoteTabs::Kind::empty:
            break;
        }
        return Kind::notePage;
    case Case::reminders:
    case Case::actionItems:
        return Kind::actionItems;
    case Case::newNote:
        return Kind::newNote;
    case Case::graph:
        return Kind::graph;
    case Case::secondBrain:
        return Kind::secondBrain;
    case Case::phoneNotes:
        return Kind::phoneNotes;
    case Case::tag:
        return Kind::tag;
    case Case::help:
        return Kind::help;
    case Case::settings:
        break;
    }
    return Kind::settings;
}

NoteTabs WindowTabsFollow::afterSelection(
    const NoteTabs& tabs, const std::optional<QString>& id, bool tabDriven, bool automatic)
{
    if (!id || tabDriven || (automatic && tabs.active().kind == NoteTabs::Kind::list))
        return tabs;
    return tabs.openRespectingPromotion(*id);
}

NoteTabs WindowTabsFollow::afterNavigate(const NoteTabs& tabs, const WindowNav::Nav& nav)
{
    if (!MainContent::isListPage(nav) || tabs.tabs.isEmpty())
        return tabs;
    NoteTabs out = tabs;
    out.activeIndex = 0;
    return out;
}

bool WindowDrop::allMarkdownFiles(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return false;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            return false;
        const QString path = url.toLocalFile().toLower();
        if (!path.endsWith(QLatin1String(".md")) && !path.endsWith(QLatin1String(".markdown")))
            return false;
    }
    return true;
}

WindowDrop::RowAction WindowDrop::onNotebookRow(const QString& text, const QString& targetFolder,
    const QSet<QString>& knownNotes, const QSet<QString>& knownFolders)
{
    static const QString notePrefix = QStringLiteral("note-id:");
    static const QString folderPrefix = QStringLiteral("folder-id:");
    if (!knownFolders.contains(targetFolder))
        return {};
    if (text.startsWith(notePrefix)) {
        const QString id = text.mid(notePrefix.size());
        if (knownNotes.contains(id))
            return {RowAction::Kind::moveNote, id, targetFolder};
        return {};
    }
    if (text.startsWith(folderPrefix)) {
        const QString source = text.mid(folderPrefix.size());
        if (!knownFolders.contains(source) || source == targetFolder
            || targetFolder.startsWith(source + QLatin1Char('/'), Qt::CaseInsensitive))
            return {};
        return {RowAction::Kind::reparentFolder, source, targetFolder};
    }
    return {};
}

ListSearchReaction ListSearchReaction::onChange(const WindowNav::Nav& nav, const QString& search)
{
    using C = WindowNav::Case;
    if (search.trimmed().isEmpty())
        return {false, true};
    const bool withoutList = nav.kind == C::home || nav.kind == C::newNote || nav.kind == C::tag || nav.kind == C::help
        || nav.kind == C::settings;
    return {withoutList, false};
}

std::optional<int> SettingsArrowKeys::step(const Event& e)
{
    if (e.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    const std::optional<int> step = e.key == Qt::Key_Up ? std::optional(-1)
        : e.key == Qt::Key_Down                         ? std::optional(1)
                                                        : std::nullopt;
    if (!step || !e.hasWindow || e.windowIsPanel || !e.inHostWindow || !e.navIsSettings || e.textHasFocus)
        return std::nullopt;
    return step;
}

std::optional<SettingsSection> SettingsArrowKeys::next(SettingsSection current, int step)
{
    const SettingsSection next = SettingsRail::stepped(current, step, true);
    return next == current ? std::nullopt : std::optional(next);
}

TabStripShown TabStripShown::decide(int count, int active, double availableWidth)
{
    TabStripShown out;
    const auto fitting = [](double width) {
        // The strip's own new-tab button and menu take 58 points; the list tab and one more always show.
        return std::max(2, int(std::floor(std::max(0.0, width - 58) / minimumChipWidth)));
    };
    if (count <= fitting(availableWidth)) {
        for (int i = 0; i < count; ++i)
            out.shown << i;
        return out;
    }
    const int others = fitting(availableWidth - badgeWidth) - 1; // beside the list tab
    const int first = active <= 0 ? 1 : std::clamp(active - (others - 1) / 2, 1, count - others);
    out.shown << 0;
    for (int i = first; i < first + others; ++i)
        out.shown << i;
    out.hidden = count - 1 - others;
    return out;
}

} // namespace tollvane
