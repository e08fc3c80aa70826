#include "window/sidebar/SidebarModel.h"

#include "design/Brand.h"
#include "services/Prefs.h"
#include "vault/browser/SidebarGrouping.h"
#include "vault/folders/FolderDisplayName.h"
#include "vault/folders/NotebookPath.h"
#include "vault/folders/SidebarStateStore.h"
#include "window/chrome/ShellStatusBar.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/sidebar/PhoneNotes.h"
#include "window/sidebar/SidebarRows.h"
#include "window/sidebar/TagRules.h"

#include <QDateTime>
#include <QSet>

namespace tollvane {

namespace {

// A row's index carries its section + 1; a section's own index carries 0.
constexpr quintptr sectionNode = 0;

QString entrySymbol(SidebarGrouping::TopEntry entry)
{
    using T = SidebarGrouping::TopEntry;
    switch (entry) {
    case T::home:
        return QStringLiteral("house");
    case T::inbox:
        return QStringLiteral("tray");
    case T::allNotes:
        return QStringLiteral("doc.text");
    case T::reminders:
    case T::actionItems:
        return QStringLiteral("checkmark.circle");
    case T::secondBrain:
        return QStringLiteral("brain");
    case T::phoneNotes:
        return QStringLiteral("iphone");
    case T::ask:
        return QStringLiteral("sparkles");
    case T::graph:
        return QStringLiteral("point.3.connected.trianglepath.dotted");
    }
    return {};
}

QString entryLabel(SidebarGrouping::TopEntry entry)
{
    using T = SidebarGrouping::TopEntry;
    switch (entry) {
    case T::home:
        return LibraryCopy::text("library.nav.home", "Home");
    case T::inbox:
        return FolderDisplayName::title(QStringLiteral("inbox"));
    case T::allNotes:
        return LibraryCopy::text("library.nav.all_notes", "All Notes");
    case T::reminders:
    case T::actionItems:
        return LibraryCopy::text("library.nav.action_items", "Action items");
    case T::secondBrain:
        return LibraryCopy::text("library.nav.second_brain", "Second Brain");
    case T::phoneNotes:
        return LibraryCopy::text("library.phone_notes.nav", "Phone Notes");
    case T::ask:
        return LibraryCopy::text("library.nav.ask", "Ask");
    case T::graph:
        return LibraryCopy::text("library.nav.graph", "Graph");
    }
    return {};
}

WindowNav::Nav entryNav(SidebarGrouping::TopEntry entry, const std::optional<QString>& inbox)
{
    using T = SidebarGrouping::TopEntry;
    using C = WindowNav::Case;
    switch (entry) {
    case T::home:
        return WindowNav::Nav::of(C::home);
    case T::inbox:
        return WindowNav::Nav::ofFolder(inbox.value_or(QStringLiteral("inbox")));
    case T::allNotes:
        return WindowNav::Nav::of(C::all);
    case T::reminders:
        return WindowNav::Nav::of(C::reminders);
    case T::actionItems:
        return WindowNav::Nav::of(C::actionItems);
    case T::secondBrain:
        return WindowNav::Nav::of(C::secondBrain);
    case T::phoneNotes:
        return WindowNav::Nav::of(C::phoneNotes);
    case T::ask:
        return WindowNav::Nav::of(C::chat);
    case T::graph:
        return WindowNav::Nav::of(C::graph);
    }
    return {};
}

// A folder's count, none while the first scan has not read the vault: a 0 then would say the folder is empty.
std::optional<int> folderCount(const VaultBrowserModel& model, const QString& key)
{
    const int count = model.folderNoteCounts().value(key);
    if (count == 0 && !model.lastScanCompleted())
        return std::nullopt;
    return count;
}

} // namespace

SidebarModel::SidebarModel(VaultBrowserModel& model, const WindowNav& nav, const SidebarStateStore& sidebar,
    QObject* parent, std::optional<KeptFolders> kept)
    : QAbstractItemModel(parent)
    , m_model(model)
    , m_nav(nav)
    , m_sidebar(sidebar)
    , m_kept(std::move(kept))
{
    refresh();
}

std::optional<SidebarModel::KeptFolders> SidebarModel::carryFolders()
{
    if (!m_treeVersion)
        return std::nullopt;
    KeptFolders out {*m_treeVersion, std::exchange(m_tree, {})};
    m_treeVersion.reset();
    return out;
}

bool SidebarModel::Sources::sameFolders(const Sources& other) const
{
    return nav == other.nav && splitVersion == other.splitVersion && customNotebooks == other.customNotebooks
        && saveToVault == other.saveToVault && expanded == other.expanded && icons == other.icons;
}

SidebarModel::Sources SidebarModel::sources() const
{
    // The split brought up to the folders first: a listing that differs yet leaves it standing (a folder on disk
    // the notes already named) then only recounts the rows.
    m_model.libraryFolders();
    Sources now;
    now.nav = m_nav.nav();
    now.docsGeneration = m_model.docsGeneration();
    now.splitVersion = m_model.folderSplit().version();
    now.disk = m_model.diskFolderIdentities().constData();
    now.diskSize = m_model.diskFolderIdentities().size();
    now.customNotebooks = m_model.customNotebookNames();
    now.saveToVault = Prefs::saveToVault();
    now.expanded = m_sidebar.expandedFolders().identities;
    now.icons = m_model.folderIcons();
    now.allNotes = m_model.allNotesCount();
    now.lastScan = m_model.lastScanCompleted();
    now.openTasks = m_model.openTaskCount();
    return now;
}

void SidebarModel::refresh()
{
    // The pins show the open note as active: the one part a note opened changes.
    replace(Section::pinned, pinnedRows());
    const Sources now = sources();
    if (m_sources && *m_sources == now)
        return;
    const bool recount = m_sources && m_sources->sameFolders(now);
    m_sources = now;
    ++m_rowBuilds;
    replace(Section::entries, entryRows());
    if (recount)
        recountNotebooks();
    else {
        ++m_notebookBuilds;
        replace(Section::notebooks, notebookRows());
    }
}

// The notes changed and the folders stand: the rows shown keep everything but their counts.
void SidebarModel::recountNotebooks()
{
    QList<SidebarRow>& rows = m_rows[int(Section::notebooks)];
    const QModelIndex parent = sectionIndex(Section::notebooks);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const std::optional<int> count = folderCount(m_model, rows[i].identity.toLower());
        if (rows[i].count == count)
            continue;
        rows[i].count = count;
        rowChanged(parent, int(i));
    }
}

void SidebarModel::rowChanged(const QModelIndex& parent, int row)
{
    // One row a signal: a view told of a range draws its whole list again.
    const QModelIndex at = index(row, 0, parent);
    emit dataChanged(at, at);
}

void SidebarModel::setIngestHealth(const IngestHealthState& health)
{
    if (health == m_ingestHealth)
        return;
    m_ingestHealth = health;
    replace(Section::entries, entryRows());
}

void SidebarModel::replace(Section section, QList<SidebarRow> rows)
{
    QList<SidebarRow>& current = m_rows[int(section)];
    if (rows == current)
        return;
    const QModelIndex parent = sectionIndex(section);
    const auto sameShape = [&] {
        if (rows.size() != current.size())
            return false;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].identity != current[i].identity || rows[i].label != current[i].label
                || rows[i].pin != current[i].pin)
                return false;
        return true;
    };
    // The same rows with new counts or states change in place, so a view keeps its current row and hover, and
    // draws again only the rows that changed.
    if (sameShape()) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (!(rows[i] == current[i])) {
                current[i] = std::move(rows[i]);
                rowChanged(parent, int(i));
            }
        return;
    }
    if (!current.isEmpty()) {
        beginRemoveRows(parent, 0, int(current.size()) - 1);
        current.clear();
        endRemoveRows();
    }
    if (rows.isEmpty())
        return;
    beginInsertRows(parent, 0, int(rows.size()) - 1);
    current = std::move(rows);
    endInsertRows();
}

std::optional<int> SidebarModel::phoneNotesCount()
{
    const SidebarGrouping::KeptSplit& split = m_model.folderSplit();
    QHash<QString, int> counts;
    for (const QString& key : split.phoneNotesKeys())
        counts.insert(key, m_model.folderNoteCounts().value(key));
    const bool scanned = m_model.lastScanCompleted().has_value();
    if (m_phoneCount.diskVersion != split.phoneDiskVersion() || m_phoneCount.counts != counts
        || m_phoneCount.scanned != scanned) {
        ++m_phoneCountReads;
        m_phoneCount = {split.phoneDiskVersion(), std::move(counts), scanned, m_model.phoneNotesPinnedCount()};
    }
    return m_phoneCount.count;
}

QList<SidebarRow> SidebarModel::entryRows()
{
    using C = WindowNav::Case;
    using T = SidebarGrouping::TopEntry;
    const auto& nav = m_nav.nav();
    m_model.libraryFolders();
    const std::optional<QString> inbox = m_model.folderSplit().shown(QStringLiteral("inbox"));
    QList<SidebarRow> out;
    for (const auto entry : SidebarGrouping::topEntries(inbox.has_value())) {
        SidebarRow row;
        row.label = entryLabel(entry);
        row.identity = row.label;
        row.icon = entrySymbol(entry);
        row.target = entryNav(entry, inbox);
        row.isActive = nav == row.target || (entry == T::actionItems && nav.kind == C::reminders)
            || (entry == T::inbox && nav.kind == C::folder
                && nav.folder.compare(row.target.folder, Qt::CaseInsensitive) == 0);
        switch (entry) {
        case T::inbox:
            row.count = folderCount(m_model, inbox->toLower());
            row.toolTip = SidebarGrouping::inboxRowTooltip(*inbox);
            break;
        case T::allNotes:
            // No count before the first scan has read the vault: a 0 there said the vault was empty.
            if (m_model.lastScanCompleted() || m_model.allNotesCount() > 0)
                row.count = m_model.allNotesCount();
            row.toolTip = ShellStatusBar::noteCountHelp();
            break;
        case T::reminders:
        case T::actionItems:
            if (m_model.lastScanCompleted() || m_model.openTaskCount() > 0)
                row.count = m_model.openTaskCount();
            break;
        case T::phoneNotes:
            row.count = phoneNotesCount();
            row.trailingDotColor = Brand::rgb(PhoneNotesPresentation::toneHex(
                PhoneNotesPresentation::badge(m_ingestHealth, QDateTime::currentDateTime()).tone));
            break;
        default:
            break;
        }
        out.append(row);
    }
    return out;
}

QList<SidebarRow> SidebarModel::pinnedRows() const
{
    using C = WindowNav::Case;
    const auto& nav = m_nav.nav();
    const QString activeID = m_model.selectedID().value_or(QString());
    QList<SidebarRow> out;
    for (const auto& pin : m_model.pinnedEntries()) {
        SidebarRow row;
        row.label = pin.title;
        row.emoji = pin.emoji;
        row.icon = pin.folderIdentity ? QStringLiteral("folder") : QStringLiteral("doc.text");
        row.rowHeight = 28;
        row.pin = pin.relativePath;
        row.identity = pin.relativePath;
        row.pinnedFolder = pin.folderIdentity;
        if (pin.folderIdentity) {
            row.isActive = nav.kind == C::folder && nav.folder == *pin.folderIdentity;
            row.target = WindowNav::Nav::ofFolder(*pin.folderIdentity);
        } else {
            row.isActive = (nav.kind == C::all || nav.kind == C::folder) && activeID == pin.id;
            row.noteID = pin.id;
        }
        out.append(row);
    }
    return out;
}

void SidebarModel::followFolders()
{
    const QStringList& folders = m_model.libraryFolders();
    const SidebarGrouping::KeptSplit& split = m_model.folderSplit();
    const auto changes = m_treeVersion ? split.changesSince(*m_treeVersion) : std::nullopt;
    if (changes) {
        for (const QString& gone : changes->removed)
            m_tree.remove(gone);
        for (const QString& come : changes->added)
            m_tree.add(come);
    } else {
        m_canHostChildren.clear(); // bounded by the folders of one tree
        // The Inbox leads, the rest keep the library's order.
        auto before = [this](const QString& a, const QString& b) {
            const bool aInbox = a.compare(QLatin1String("inbox"), Qt::CaseInsensitive) == 0;
            const bool bInbox = b.compare(QLatin1String("inbox"), Qt::CaseInsensitive) == 0;
            if (aInbox || bInbox)
                return aInbox && !bInbox;
            return m_model.folderSplit().before(a, b);
        };
        // A tree the model made off the main thread with these folders, or the sidebar this one replaced kept, is
        // taken as it stands: nesting a million notes' folders again held a new window up for as long as a scan's.
        std::optional<KeptFolders> kept = std::exchange(m_kept, std::nullopt);
        if (kept && kept->version == split.version())
            m_tree.takeOver(std::move(kept->tree), std::move(before));
        else if (std::optional<SidebarGrouping::KeptTree> built = m_model.takeBuiltTree(split.version()))
            m_tree.takeOver(std::move(*built), std::move(before));
        else
            m_tree.reset(SidebarGrouping::pinInboxFirst(folders), std::move(before));
    }
    m_treeVersion = split.version();
}

QList<SidebarRow> SidebarModel::notebookRows()
{
    using C = WindowNav::Case;
    const auto& nav = m_nav.nav();
    followFolders();
    const QSet<QString> expanded = m_sidebar.expandedFolders().identities;
    QSet<QString> ancestors;
    if (nav.kind == C::folder && !nav.folder.isEmpty())
        for (const QString& a : NotebookPath::ancestorIdentities(nav.folder))
            ancestors.insert(a);
    QSet<QString> expandedLower;
    for (const QString& e : expanded)
        expandedLower.insert(e.toLower());
    QSet<QString> open = expandedLower;
    for (const QString& a : ancestors)
        open.insert(a.toLower());
    QList<SidebarRow> out;
    for (const auto& visible : m_tree.visible(open)) {
        const QString& identity = visible.identity;
        SidebarRow row;
        row.identity = identity;
        row.label = FolderDisplayName::title(identity);
        row.emoji = m_model.folderIcons().icon(identity);
        if (!row.emoji)
            row.dotColor = Brand::rgb(folderColorHex(identity));
        row.count = folderCount(m_model, identity.toLower());
        row.isActive = nav.kind == C::folder && nav.folder.compare(identity, Qt::CaseInsensitive) == 0;
        auto canHost = m_canHostChildren.constFind(identity);
        if (canHost == m_canHostChildren.constEnd())
            canHost = m_canHostChildren.insert(identity, NotebookPath::canHostChildren(identity));
        row.canHostChildren = *canHost;
        row.depth = visible.depth;
        row.hasMenu = true;
        if (m_tree.hasChildren(identity))
            row.expanded = expandedLower.contains(identity.toLower()) || ancestors.contains(identity);
        row.toolTip = SidebarGrouping::inboxRowTooltip(identity);
        row.target = WindowNav::Nav::ofFolder(identity);
        out.append(row);
    }
    return out;
}

QModelIndex SidebarModel::sectionIndex(Section section) const
{
    return createIndex(int(section), 0, sectionNode);
}

QModelIndex SidebarModel::notebookIndex(const QString& identity) const
{
    const auto& rows = m_rows[int(Section::notebooks)];
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].identity == identity)
            return index(int(i), 0, sectionIndex(Section::notebooks));
    return {};
}

const SidebarRow* SidebarModel::row(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() == sectionNode)
        return nullptr;
    const auto& rows = m_rows[index.internalId() - 1];
    return index.row() < rows.size() ? &rows[index.row()] : nullptr;
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < 3 ? createIndex(row, 0, sectionNode) : QModelIndex();
    if (parent.internalId() != sectionNode || row >= m_rows[parent.row()].size())
        return {};
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == sectionNode)
        return {};
    return createIndex(int(child.internalId() - 1), 0, sectionNode);
}

int SidebarModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return 3;
    if (parent.internalId() != sectionNode || parent.column() != 0)
        return 0;
    return int(m_rows[parent.row()].size());
}

int SidebarModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == sectionNode)
        return role == SectionRole ? QVariant(index.row()) : QVariant();
    const SidebarRow* r = row(index);
    if (!r)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return r->label;
    case Qt::ToolTipRole:
        return r->toolTip ? QVariant(*r->toolTip) : QVariant();
    case IdentityRole:
        return r->identity;
    case CountRole:
        return r->count ? QVariant(*r->count) : QVariant();
    case ActiveRole:
        return r->isActive;
    case DepthRole:
        return r->depth;
    case ExpandedRole:
        return r->expanded ? QVariant(*r->expanded) : QVariant();
    case SectionRole:
        return int(index.internalId() - 1);
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const
{
    if (!row(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace tollvane
