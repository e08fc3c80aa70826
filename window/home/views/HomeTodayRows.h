#pragma once
#include "design/ColorScheme.h"
#include "tasks/ActionItemSelection.h"
#include "window/home/HomeTodayModel.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>

class QPushButton;

namespace tollvane {

// The pieces the Today page paints in its rows and cards.
struct HomeRowPaint {
    static void text(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& color,
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, bool strike = false);
    // 14 square: yellow with a dark tick when on, an ink edge at 40% when off.
    static void selectBox(QPainter& p, const QRectF& box, bool on, ColorScheme scheme);
    static void checkbox(QPainter& p, const QRectF& box, bool done, ColorScheme scheme);
    // The page's small bordered button: 24 tall, a one-point keyline edge, 12 pt medium text.
    static QPushButton* button(const QString& text, ColorScheme scheme, QWidget* parent);
    // Two one-line texts side by side in `room`: the width the trailing one gets. Each keeps its whole width while
    // the other fits in its half; past that they have half each, and what does not fit is cut with an ellipsis.
    static double trailingShare(double room, double leadWidth, double trailWidth);
    // A card's small heading in `r`, one line tall: its title at the leading edge and a trailing text at the other,
    // at least 4 apart; where the two do not fit side by side, the trailing text takes a line of its own under the
    // title, each whole (cut short only past the width of `r`). `height` is the heading's with that line. The
    // title's font is the sections' headers' too.
    struct Heading {
        QRectF title, trailing;
        double height = 0;
    };
    static constexpr double headingLineGap = 3;
    static QFont headingTitleFont();
    static QFont headingTrailingFont();
    static Heading heading(const QRectF& r, const QString& title, const QString& trailing);
    // The streak card's header in `r`, after the flame: the streak's number, its label in at most 48 (narrower
    // when the number is long), and the "kept today" badge, when given, whole: at the trailing edge where the
    // label keeps its width beside it, else on a line of its own under the number. `height` is the header's with
    // that line.
    struct StreakHeader {
        QRectF number, label, badge;
        double height = 0;
    };
    static constexpr double streakBadgeGap = 2;
    static constexpr double streakBadgeLine = 16;
    static QFont streakNumberFont();
    static QFont streakLabelFont();
    static QFont streakBadgeFont();
    static StreakHeader streakHeader(
        const QRectF& r, const QString& number, const QString& label, const QString& badge);
};

// The rows of one section of the Today page: group heads, tasks (a meeting's items indented under it), meetings,
// calendar events and notes. The rows are plain values; the selection they show is read from the page's state at
// paint time, so a selection change repaints the rows and a new day resets them.
class HomeTodayRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { groupHead, task, meeting, event, note, nowLine };
    enum Role {
        kindRole = Qt::UserRole + 1, // Kind as an int
        idRole, // the task's id, the note's path or the event's id
    };
    struct Row {
        Kind kind = Kind::task;
        HomeTodayModel::TaskRow task;
        HomeTodayModel::MeetingRow meeting;
        HomeTodayModel::EventRow event;
        HomeTodayModel::NoteRow note;
        QString headTitle; // a group head: its title, count and dot
        int headCount = 0;
        bool headLate = false;
        bool underMeeting = false; // a meeting's item: indented, speaks its title alone, Return opens nothing
        bool earlier = false; // done earlier in the session: no longer among the open tasks
        bool red = false; // late by one to seven days
        QString meetingOpenText;
        QString nowText; // the now line: "Now, 14:05"
        bool firstEvent = false; // the first upcoming event: its Record button shows the shortcut
        bool operator==(const Row&) const = default;
    };
    static constexpr int rowHeight = 32;
    static constexpr int headHeight = 26;
    static constexpr int itemIndent = 66;
    static constexpr int nowHeight = 26; // 22 and 2 above and below
    static int heightOf(Kind kind);

    explicit HomeTodayRowModel(const ActionItemSelection::State& selection, QObject* parent = nullptr);
    void setRows(const QList<Row>& rows);
    const Row& row(int i) const { return m_rows.at(i); }
    const QList<Row>& rows() const { return m_rows; }
    const ActionItemSelection::State& selection() const { return m_selection; }
    // The selection changed: every row repaints, none moves.
    void selectionChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const ActionItemSelection::State& m_selection;
    QList<Row> m_rows;
};

// Paints a row of `HomeTodayRowModel` as the page's design draws it, in the page's scheme.
class HomeTodayRowDelegate : public QStyledItemDelegate {
public:
    HomeTodayRowDelegate(ColorScheme scheme, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where each part of a task row sits in a row of this rect: select box, priority, check, title, chip, source, due.
    struct TaskParts {
        QRectF box, priority, check, title, chip, source, due;
    };
    static TaskParts taskParts(const HomeTodayModel::TaskRow& row, const QRectF& r);
    // The same for a note's row: its symbol, title, folder and time.
    struct NoteParts {
        QRectF symbol, title, folder, time;
    };
    static NoteParts noteParts(const HomeTodayModel::NoteRow& row, const QRectF& r);
    // The painted rect of a row within its item rect: a hairline off top and bottom, a meeting's item indented.
    static QRectF paintedRect(const HomeTodayRowModel::Row& row, const QRect& itemRect);
    // The meeting row's Open button, shown in place of its open-items text while the row is hovered.
    static QRectF meetingOpenRect(const HomeTodayRowModel::Row& row, const QRectF& r);
    // Where each part of an upcoming event's row sits in a row of this rect, left of its Record button. In a row
    // too narrow for them all, the people and then the pill are left out (empty rects) before the title's room.
    struct EventParts {
        QRectF time, symbol, title, people, pill;
    };
    EventParts eventParts(const HomeTodayRowModel::Row& row, const QRectF& r) const;
    // Whether the first event's Record button shows its key cap in a row this wide.
    bool showsKeycap(const HomeTodayRowModel::Row& row, double rowWidth) const;
    static void paintCalendarSymbol(QPainter& p, const QRectF& box, const QColor& color);
    // An event's Record button is a widget over the row: the text keeps clear of it.
    void setRecordWidth(int width) { m_recordWidth = width; }
    void setFirstRecordWidth(int width) { m_firstRecordWidth = width; }
    int recordWidth(bool keycap) const { return keycap ? m_firstRecordWidth : m_recordWidth; }

private:
    void paintTask(QPainter& p, const HomeTodayRowModel::Row& row, const QRectF& r, bool hovered,
        const ActionItemSelection::State& selection) const;
    void paintCalendarEvent(QPainter& p, const HomeTodayRowModel::Row& row, const QRectF& r) const;
    // The width an event's title and people share, left of the pill (when shown) and the Record button.
    double eventTextRoom(const HomeTodayRowModel::Row& row, double rowWidth, bool keycap, bool pill) const;
    static double eventPillWidth(const HomeTodayRowModel::Row& row);

    ColorScheme m_scheme;
    int m_recordWidth = 0;
    int m_firstRecordWidth = 0;
};

// A section's rows in a list as tall as its rows, with no scrolling of its own. Each part of a task row takes its
// own click; Space ticks the current task, Return opens it. An upcoming event carries a Record button.
class HomeTodayRowsView : public QListView {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const HomeTodayRowModel::Row&)> tick;
        std::function<void(const HomeTodayRowModel::Row&)> openSource;
        std::function<void(const ActionItemSelection::Event&)> select;
        std::function<void(const QString& path)> openNote;
        std::function<void()> record;
    };
    HomeTodayRowsView(HomeTodayRowModel* model, ColorScheme scheme, Actions actions, QWidget* parent);
    HomeTodayRowModel* rowModel() const { return m_model; }
    // The height of all rows, set as the view's own after each reset.
    int contentHeight() const;

protected:
    // Up and Down step over the group heads, which take no keys.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void clickAt(const QModelIndex& index, QMouseEvent* event);
    void afterReset();
    void placeRecordButtons();

    HomeTodayRowModel* m_model;
    HomeTodayRowDelegate* m_delegate = nullptr;
    ColorScheme m_scheme;
    Actions m_actions;
    QList<QPushButton*> m_record;
    QString m_currentId; // the row the keys were on, found again after a reset
};

} // namespace tollvane
