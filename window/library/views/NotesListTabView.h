#pragma once
#include "design/ColorScheme.h"
#include "vault/folders/PinnedNotesState.h"
#include "window/library/NotesListRows.h"

#include <QColor>
#include <QList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractScrollArea;
class QLabel;
class QHBoxLayout;
class QMenu;
class QMimeData;

namespace tollvane {

class NotesListCanvas;

// The notes list page: a header with the title, the count and an accessory, then one scrolling list of the page's
// context content (the folder page's block) and the groups with their headers and rows. The lines are an item model
// (NotesListItemModel) drawn by a list view's row delegate; only those in view are painted. It shows what it is given and reports every action through its
// callbacks; it keeps nothing but hover and the keyboard's row: Up, Down, Home and End move it over the rows (from
// the selected note), Enter opens it (Ctrl+Enter in the background). File drops on the page go to onImportDrop.
class NotesListTabView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<QString(const QString& folder)> folderDisplayName;
        std::function<QColor(const QString& folder)> folderDotColor;
        std::function<void(const QString& folder)> onToggleGroupExpansion;
        std::function<void(const QString& id)> onOpen;
        std::function<void(const QString& id)> onOpenInBackground; // Ctrl-click
        std::function<void(const QString& id)> onOpenAndPromote; // double click
        std::function<void(const QString& id)> onOpenInNewTab;
        std::function<void(const QString& id)> onOpenInNewWindow;
        std::function<void(const QString& id)> onExportMarkdown;
        std::function<void(const QString& id)> onExportPDF;
        std::function<bool(const QList<QUrl>& urls)> onImportDrop;
        std::function<PinnedNotesState::MenuItem(const QString& id)> pinMenuItem; // asked when the menu opens
        std::function<void(const QString& id)> onTogglePin;
        std::function<void(const QString& id)> onSetEmoji;
        std::function<QWidget*(const QString& id)> emojiPicker; // made when its popover opens; the popover owns it
        std::function<void()> onDismissEmojiPicker;
        // The search's line for a row marked to take it when drawn; none keeps the row's own snippet.
        std::function<std::optional<QString>(const QString& id)> searchContext;
    };

    explicit NotesListTabView(ColorScheme scheme, QWidget* parent = nullptr);
    ~NotesListTabView() override;

    void setCallbacks(Callbacks callbacks);
    const Callbacks& callbacks() const { return m_callbacks; }
    void setScheme(ColorScheme scheme);
    // `counting`: the vault is still being read, so no notes is no count yet (the count reads "…").
    void setTitle(const QString& title, int totalCount, bool counting = false);
    void setGroups(const QList<NotesListGroup>& groups);
    void setSelectedID(const std::optional<QString>& id);
    void setEmojiPickerNoteID(const std::optional<QString>& id);
    // The view takes both widgets over; a new one replaces (and deletes) the old. The context content is laid
    // across the list's full width and keeps its own 16-point side insets.
    void setHeaderAccessory(QWidget* accessory);
    void setContextContent(QWidget* content);

    // --- what tests and the host read
    QString title() const;
    int totalCount() const { return m_totalCount; }
    const QList<NotesListGroup>& groups() const;
    QAbstractScrollArea* listArea() const;
    // In the list's viewport coordinates, as laid out now (possibly outside the visible part).
    std::optional<QRect> rowRect(const QString& id) const;
    std::optional<QRect> groupHeaderRect(const QString& folder) const;
    // The "n more" / "Show less" control of a group, when it shows one.
    std::optional<QRect> groupMoreRect(const QString& folder) const;
    std::optional<QString> groupMoreText(const QString& folder) const;
    bool groupMoreIsButton(const QString& folder) const;
    void scrollToRow(const QString& id);
    // The row the arrow keys moved to (drawn as hovered) while the list has the keyboard; Enter opens it.
    std::optional<QString> keyboardRow() const;
    // Rows painted since the last reset.
    int paintedRows() const;
    void resetPaintedRows();
    QWidget* emojiPopover() const;
    // The row's context menu entries, as the menu shows them when it opens.
    void fillRowMenu(QMenu& menu, const QString& id) const;
    // What dragging a row carries: the plain text "note-id:" and the note's path, nothing else.
    static QMimeData* dragData(const QString& id);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class NotesListCanvas;
    void showEmojiPopover();

    ColorScheme m_scheme;
    Callbacks m_callbacks;
    QWidget* m_header = nullptr;
    QHBoxLayout* m_headerRow = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_accessory = nullptr;
    NotesListCanvas* m_canvas = nullptr;
    int m_totalCount = 0;
    std::optional<QString> m_emojiNoteID;
    QWidget* m_emojiPopover = nullptr;
};

// One row's drawing: kind icon, title (at most 330 wide), the phone badge, the snippet and the date; selection
// and hover backgrounds, the yellow selection bar and the bottom rule.
void paintNotesListRow(QPainter& p, const QRect& rect, const NotesListRow& row, const QString& dateText, bool selected,
    bool hovered, ColorScheme scheme);

// The date column: 74 points, wider where the row's date text needs it, so that no date is cut.
QFont notesListDateFont();
int notesListDateWidth(const QString& dateText);

// The title as a row draws it in `available` points (and never more than 330): its width, rounded up so that a
// title that fits is never cut, and the text, elided only when it does not fit.
struct NotesListTitleRun {
    int width = 0;
    QString text;
    static NotesListTitleRun fit(const QString& title, int available);
};

} // namespace tollvane
