#pragma once
#include "vault/browser/VaultBrowserModel.h"
#include "vault/ingest/IngestHealth.h"
#include "window/nav/WindowNav.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <optional>

namespace tollvane {

class SidebarStateStore;

// One row of the sidebar as the model gives it: what it shows and what choosing it does.
struct SidebarRow {
    QString label;
    std::optional<QString> icon; // a symbol name
    std::optional<QString> emoji;
    std::optional<QColor> dotColor;
    std::optional<int> count;
    bool isActive = false;
    std::optional<QColor> trailingDotColor;
    std::optional<QString> toolTip;
    int rowHeight = 29;
    // Notebook rows: the folder, its depth in the tree, whether it can hold a subfolder and, for a row with
    // children, whether they show.
    QString identity;
    int depth = 0;
    bool canHostChildren = false;
    std::optional<bool> expanded;
    bool hasMenu = false;
    // What choosing the row does: show `target`, or open the pinned note `noteID`.
    WindowNav::Nav target;
    std::optional<QString> noteID;
    // Pinned rows: the pin as stored, and the folder of a folder pin.
    QString pin;
    std::optional<QString> pinnedFolder;
    bool operator==(const SidebarRow&) const = default;
};

// The sidebar's rows as an item model, read from the window's vault model and the stored expanded folders: three
// sections at the top level (the top entries, the pins, the visible rows of the notebook tree), each a flat list
// of rows beneath. No widgets; `refresh` reads the sources again and updates the rows in place: the window asks
// for it at every turn of a page, a tab or the notes, so rows whose sources have not moved are left as they are
// (a note opened changes the pins' active row alone) and a change of the notes that leaves the folders standing
// only recounts the rows shown. Main thread.
class SidebarModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Section { entries, pinned, notebooks };
    enum Role {
        IdentityRole = Qt::UserRole + 1, // the notebook's folder, the pin as stored, or the entry's label
        CountRole, // int, or invalid without a count
        ActiveRole,
        DepthRole,
        ExpandedRole, // bool for a row with children, else invalid
        SectionRole, // Section as int
    };

    // The notebook tree of a sidebar this one replaces (the window made again for another appearance), and the
    // folders' version it follows.
    struct KeptFolders {
        qint64 version = 0;
        SidebarGrouping::KeptTree tree;
    };

    SidebarModel(VaultBrowserModel& model, const WindowNav& nav, const SidebarStateStore& sidebar,
        QObject* parent = nullptr, std::optional<KeptFolders> kept = std::nullopt);

    // Gives the notebook tree up to the sidebar that takes this one's place; this one draws no notebook after it.
    std::optional<KeptFolders> carryFolders();

    void refresh();
    // How often the notebook tree was built whole rather than told what came and went.
    int treeResets() const { return m_tree.resets(); }
    // How often the top entries and the notebook rows were formed anew.
    int rowBuilds() const { return m_rowBuilds; }
    // How often the notebook rows were formed anew rather than recounted in place.
    int notebookBuilds() const { return m_notebookBuilds; }
    // How often the Phone Notes row's count was asked of the vault model, which walks the disk's folders for it.
    int phoneCountReads() const { return m_phoneCountReads; }
    // The phone import's state, for the Phone Notes row's dot (never connected until told otherwise).
    void setIngestHealth(const IngestHealthState& health);

    const QList<SidebarRow>& rows(Section section) const { return m_rows[int(section)]; }
    QModelIndex sectionIndex(Section section) const;
    QModelIndex notebookIndex(const QString& identity) const;
    // The row an index of a section names; null for a section's own index.
    const SidebarRow* row(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // What the top entries and the notebook rows are made from, each part cheap to read and compare.
    struct Sources {
        WindowNav::Nav nav;
        qint64 docsGeneration = 0;
        qint64 splitVersion = 0;
        // The disk's folders: the listing, replaced only when it differs. The notebook rows follow them through
        // the split alone.
        const void* disk = nullptr;
        qsizetype diskSize = 0;
        QStringList customNotebooks;
        bool saveToVault = true;
        QSet<QString> expanded;
        FolderIconState icons;
        int allNotes = 0;
        std::optional<QDateTime> lastScan;
        int openTasks = 0;
        bool operator==(const Sources&) const = default;
        // The same but for the notes' counts.
        bool sameFolders(const Sources& other) const;
    };
    Sources sources() const;
    void recountNotebooks();
    QList<SidebarRow> entryRows();
    std::optional<int> phoneNotesCount();
    QList<SidebarRow> pinnedRows() const;
    QList<SidebarRow> notebookRows();
    void followFolders();
    void replace(Section section, QList<SidebarRow> rows);
    void rowChanged(const QModelIndex& parent, int row);

    VaultBrowserModel& m_model;
    const WindowNav& m_nav;
    const SidebarStateStore& m_sidebar;
    IngestHealthState m_ingestHealth;
    QList<SidebarRow> m_rows[3];
    // The notebook tree, kept as the library's folders come and go: the sidebar is drawn again at every change of
    // the vault, and nesting thousands of folders is the costly part. Only its open rows are walked.
    SidebarGrouping::KeptTree m_tree;
    std::optional<qint64> m_treeVersion; // the folders' version the tree follows
    std::optional<KeptFolders> m_kept; // carried over until the first refresh takes it or finds it stale
    // Whether a folder can hold others depends on its path alone: parsed once per folder shown, not per refresh.
    QHash<QString, bool> m_canHostChildren;
    std::optional<Sources> m_sources; // of the rows shown
    // The Phone Notes row's count and what it was read from: the notes' folders under Phone Notes with their
    // counts and the disk's folders there, which few changes touch.
    struct PhoneCount {
        qint64 diskVersion = -1;
        QHash<QString, int> counts;
        bool scanned = false;
        std::optional<int> count;
    };
    PhoneCount m_phoneCount;
    int m_rowBuilds = 0;
    int m_notebookBuilds = 0;
    int m_phoneCountReads = 0;
};

} // namespace tollvane
