#pragma once
#include "design/ColorScheme.h"
#include "vault/browser/SidebarGrouping.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/ingest/IngestHealth.h"
#include "window/nav/WindowNav.h"
#include "window/sidebar/SidebarModel.h"
#include "window/sidebar/SidebarRows.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace tollvane {

class QuietIconButton;
class SidebarListView;
class SidebarStateStore;
struct SidebarRow;
struct PasteAccess;

// How a sidebar row draws: a leading mark (emoji, dot or symbol), a one-line label, a count and a trailing dot on
// a rounded fill that shows the active and hovered states. The row widget and the lists' delegate both draw with
// it, so a row looks the same wherever it sits.
struct SidebarRowLook {
    enum class Mark { none, emoji, dot, symbol };
    QString label;
    std::optional<QString> icon;
    std::optional<QString> emoji;
    std::optional<QColor> dotColor;
    std::optional<int> count;
    bool isActive = false;
    std::optional<QColor> trailingDotColor;
    int indent = 0; // points before the mark, for tree depth
    bool hasDisclosure = false; // room for the chevron before the mark
    bool hovered = false;
    bool actionsShown = false; // the row's plus and ellipsis show in place of the count
    int actionsWidth = 0; // the row's action buttons, 0 for a row without them

    Mark leadingMark() const;
    bool countVisible() const { return count && !actionsShown; }
    // The count as `row` shows it: its digits while they leave the label whole, else its compact form; empty while
    // the actions show in its place.
    QString countText(const QRect& row) const;
    // A large count in a few characters, never more than it is: 9999, 338k, 1.2M, 12M.
    static QString compactCount(qint64 n);
    QColor labelColor(ColorScheme scheme) const;
    QColor countColor(ColorScheme scheme) const;
    QColor fillColor(ColorScheme scheme) const;
    QRect labelRect(const QRect& row) const;
    QString elidedLabel(const QRect& row) const;
    // The chevron's square for a row with one.
    QRect disclosureRect(const QRect& row) const;
    void paint(QPainter& p, const QRect& row, ColorScheme scheme) const;

private:
    QString fittedCount(const QRect& row) const;
    QRect labelRectBeside(const QRect& row, const QString& countText) const;
};

// The one row of the sidebar: a leading mark (emoji, dot or symbol), a one-line label, a count and a trailing dot
// on a rounded fill that shows the active and hovered states. Rows with a menu carry a plus (new subfolder) and an
// ellipsis (the menu) that show while the row is hovered or one of them has focus.
class SidebarNavRow : public QAbstractButton {
    Q_OBJECT
public:
    struct Fields {
        QString label;
        std::optional<QString> icon; // a symbol name
        std::optional<QColor> dotColor;
        std::optional<int> count;
        bool isActive = false;
        std::optional<QColor> trailingDotColor;
        bool canHostChildren = false;
        std::function<void()> onNewSubfolder;
        std::function<void(QMenu&)> moreMenu; // fills the row's menu; none for a row without one
        double rowHeight = 29;
        std::optional<QString> emoji;
        std::function<void()> action;
        int indent = 0; // points before the mark, for tree depth
        std::optional<bool> expanded; // a disclosure chevron, for a row with children
        std::function<void()> onToggleExpanded;
    };
    using Mark = SidebarRowLook::Mark;

    SidebarNavRow(ColorScheme scheme, Fields fields, QWidget* parent = nullptr);
    const Fields& fields() const { return m_fields; }
    QList<SidebarRowActions::Action> potentialRowActions() const;

    // What a paint draws, for tests and accessibility.
    Mark leadingMark() const;
    QString countText() const; // empty when no count shows
    bool countVisible() const;
    bool actionsVisible() const;
    QColor labelColor() const;
    QColor countColor() const;
    QColor fillColor() const;
    QString elidedLabel() const;
    QAbstractButton* actionButton(SidebarRowActions::Action action) const;
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered); // what the pointer's enter and leave do
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateActions();
    SidebarRowLook look() const;

    ColorScheme m_scheme;
    Fields m_fields;
    bool m_hovered = false;
    bool m_actionsFocused = false;
    QWidget* m_actions = nullptr;
    QuietIconButton* m_plus = nullptr;
    QuietIconButton* m_more = nullptr;
};

// The sidebar column: a fixed block, the notebook rows in a scrolling area bounded so that the fixed block and the
// footer stay on screen (never under 29 points), a spacer that takes what is left, and the footer.
class SidebarFolderRegion : public QWidget {
    Q_OBJECT
public:
    SidebarFolderRegion(QWidget* fixedBlock, QWidget* folderRows, QWidget* spacer, QWidget* footer,
        std::function<void(double)> regionHeightProbe = {}, QWidget* parent = nullptr);
    double boundedHeight() const { return m_bounded; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // Measures the four parts again and lays them out.
    void relayout();

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_fixed;
    QWidget* m_rows;
    QWidget* m_spacer;
    QWidget* m_footer;
    QScrollArea* m_scroll;
    std::function<void(double)> m_probe;
    double m_bounded = -1;
};

// A top-level drop target (the "Folders" header and the empty area under the notebook rows): folders dropped
// here move to the top level. `onTargeted` follows whether a drag of text hovers it; a target given a highlight
// colour fills its rounded rectangle with it while highlighted.
class SidebarRootDropArea : public QWidget {
    Q_OBJECT
public:
    explicit SidebarRootDropArea(std::function<void(const QString& text)> onDrop,
        std::function<void(bool targeted)> onTargeted = {}, QWidget* parent = nullptr);
    void setHighlight(std::optional<QColor> color);
    bool isHighlighted() const { return m_highlight.has_value(); }

protected:
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void targeted(bool on);

    std::function<void(const QString&)> m_onDrop;
    std::function<void(bool)> m_onTargeted;
    std::optional<QColor> m_highlight;
};

// The account entry of the sidebar's footer: an avatar (the initials on a grape disc, or a person symbol while
// signed out), the label on one line cut in the middle, and a rounded highlight while hovered.
class SidebarAccountButton : public QAbstractButton {
    Q_OBJECT
public:
    SidebarAccountButton(ColorScheme scheme, SidebarAccountRow row, QWidget* parent = nullptr);
    void setRow(const SidebarAccountRow& row);
    const SidebarAccountRow& row() const { return m_row; }
    bool isHovered() const { return m_hovered; }
    QString elidedLabel() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    ColorScheme m_scheme;
    SidebarAccountRow m_row;
    bool m_hovered = false;
};

// "Update to <version>": a paper card with an ink border and a hard ink shadow, shown above the footer while a
// newer version waits.
class SidebarUpdateBadge : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarUpdateBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The warning card above the footer while this session cannot post the paste chord (no XTest on X11, no virtual
// keyboard on Wayland): a coral card with an ink border, a warning triangle and up to two lines of bold text. The
// report's detail is its tooltip, since it says what is missing.
class SidebarPasteChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarPasteChip(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The text as drawn in `width`: at most two lines.
    static QString twoLines(const QString& text, const QFont& font, double width);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRectF textRect(double width, double height) const;
};

// The whole sidebar of the main window: top entries, pinned rows, the folders header, the visible notebook rows
// (expanded as stored), the root drop area, and Help and Settings. The rows are a `SidebarModel` over the window's
// model, shown by three lists; the arrows move through them all. The hovered notebook row carries the plus and
// ellipsis buttons. It reports what the user does through `Callbacks`; folder moves it starts itself and reports
// their refusals.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const WindowNav::Nav&)> navigate;
        std::function<void(const QString& path, bool newTab)> openNote;
        std::function<void(const QString& path)> popOutNote;
        std::function<void()> openSettings;
        std::function<void(const std::optional<QString>& folder)> newNote;
        std::function<void(const std::optional<QString>& parent)> newNotebook; // a parent: a subfolder
        std::function<void(const QString& identity)> editNotebook;
        std::function<void(const QString& identity)> deleteNotebook;
        std::function<void(const QString& identity)> removeNotebook;
        std::function<void(const QString& identity)> setFolderEmoji;
        // A text dropped on a notebook row (any application's plain text); without it, dropOnRow().
        std::function<void(const QString& text, const QString& targetFolder)> rowDrop;
        // A folder move refused (the reason's text), to show in the window's alert.
        std::function<void(const QString& message)> folderMoveRefused;
        // A note drop that could not move the note (the reason's text), to show in the window's alert.
        std::function<void(const QString& message)> noteMoveRefused;
        // The pinned header's "+": the palette, to pin a page.
        std::function<void()> pinAPage;
    };

    SidebarView(VaultBrowserModel& model, const WindowNav& nav, SidebarStateStore& sidebar, ColorScheme scheme,
        Callbacks callbacks, QWidget* headerBlock = nullptr, QWidget* parent = nullptr,
        std::optional<SidebarModel::KeptFolders> keptFolders = std::nullopt);
    // The window's sidebar column never grows or shrinks: its rows are laid out for this width.
    static constexpr int columnWidth = 232;

    // Reads the rows from the model again (the window calls it when the model's page, folders, pins or docs change).
    void refresh();
    SidebarModel& rowsModel() const { return *m_rowsModel; }
    // The footer's account row and its action (the window's settings, on the account section).
    void setAccount(const SidebarAccountRow& row, std::function<void()> action);
    // The update badge's label (none: hidden) and what a click starts; the application's updater feeds both.
    void setUpdateBadge(const std::optional<QString>& label, std::function<void()> onClick);
    // The phone import's state, for the Phone Notes row's dot (never connected until told otherwise).
    void setIngestHealth(const IngestHealthState& health);
    SidebarAccountButton* accountButton() const { return m_account; }
    SidebarNavRow* settingsRow() const { return m_settingsRow; }
    SidebarUpdateBadge* updateBadge() const { return m_updateBadge; }
    // What the session offers for the paste: the chip shows while the paste is known to be unavailable, and a
    // click on it asks `recheck` again (the window then passes the new report).
    void setPasteAccess(const PasteAccess& access, std::function<void()> recheck);
    SidebarPasteChip* pasteChip() const { return m_pasteChip; }
    // Moves a folder under `parent` (none: the top level); on success the expanded folders follow it.
    void moveFolder(const QString& source, const std::optional<QString>& parent);
    // A text dropped on the row of `targetFolder`: a known note moves into it, a known folder moves under it;
    // anything else is ignored.
    void dropOnRow(const QString& text, const QString& targetFolder);
    // What a user is told when a dropped note stays where it was.
    static QString noteMoveRefusedMessage(VaultBrowserModel::NoteMoveRefusal refusal);
    // The rows of each list, for the window and tests.
    const QList<SidebarRow>& notebookRows() const;
    const QList<SidebarRow>& pinnedRows() const;
    const QList<SidebarRow>& topRows() const;
    const SidebarRow* notebookRow(const QString& identity) const;
    SidebarListView* topList() const { return m_topList; }
    SidebarListView* pinnedList() const { return m_pinnedList; }
    QWidget* pinnedHeader() const { return m_pinnedHeader; }
    // The pinned header's "+", shown while the pointer is over the header.
    QAbstractButton* pinAPageButton() const;
    SidebarListView* notebookList() const { return m_notebookList; }
    // A notebook row's place in the notebook list's viewport, when it shows.
    std::optional<QRect> notebookRowRect(const QString& identity) const;
    // The hovered notebook row (what the pointer's moves set), and its plus and ellipsis while they show.
    void setHoveredNotebook(const std::optional<QString>& identity);
    bool rowActionsVisible() const;
    QAbstractButton* rowActionButton(SidebarRowActions::Action action) const;
    SidebarRootDropArea* rootDropArea() const { return m_rootDrop; }
    SidebarRootDropArea* foldersHeader() const { return m_foldersHeader; }
    // True while a drag hovers the "Folders" header or the root drop area; the header is highlighted meanwhile.
    bool rootDropTargeted() const { return m_rootDropTargeted; }
    SidebarFolderRegion* region() const { return m_region; }
    // The row's menu as the ellipsis opens it (tests fill a menu and trigger its actions).
    void fillNotebookMenu(const QString& identity, QMenu& menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(const QModelIndex& index);
    void rowMenu(SidebarListView* list, const QPoint& at);
    void placeRowActions();
    void startFolderDrag(const QModelIndex& index);
    void rowTextDropped(const QString& text, const QModelIndex& index);
    void rootDrop(const QString& text);
    void setRootDropTargeted(bool targeted);
    void setFooterCard(QWidget* card, bool shown);
    void toggleExpanded(const QString& identity);

    VaultBrowserModel& m_model;
    SidebarStateStore& m_sidebar;
    ColorScheme m_scheme;
    Callbacks m_callbacks;
    SidebarModel* m_rowsModel = nullptr;
    QWidget* m_fixed = nullptr;
    SidebarListView* m_topList = nullptr;
    SidebarListView* m_pinnedList = nullptr;
    SidebarListView* m_notebookList = nullptr;
    QWidget* m_pinnedHeader = nullptr;
    QuietIconButton* m_pinAPage = nullptr;
    QWidget* m_rows = nullptr;
    // The hovered notebook row's buttons, over the notebook list.
    QWidget* m_rowActions = nullptr;
    QuietIconButton* m_rowPlus = nullptr;
    QuietIconButton* m_rowMore = nullptr;
    bool m_rowActionsFocused = false;
    SidebarRootDropArea* m_rootDrop = nullptr;
    SidebarRootDropArea* m_foldersHeader = nullptr;
    bool m_rootDropTargeted = false;
    SidebarFolderRegion* m_region = nullptr;
    SidebarNavRow* m_settingsRow = nullptr;
    SidebarAccountButton* m_account = nullptr;
    std::function<void()> m_accountAction;
    SidebarUpdateBadge* m_updateBadge = nullptr;
    std::function<void()> m_updateAction;
    SidebarPasteChip* m_pasteChip = nullptr;
    std::function<void()> m_pasteRecheck;
};

} // namespace tollvane
