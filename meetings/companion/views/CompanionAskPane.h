#pragma once
#include "meetings/companion/views/MeetingCompanionModel.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QUuid>
#include <QWidget>

class QListView;
class QStackedWidget;
class QTimer;

namespace tollvane {

// The Ask tab's thread: one row per question of the companion model, oldest first.
class CompanionAskThreadModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        questionRole = Qt::UserRole + 1,
        outcomeRole, // Outcome
        outcomeTextRole, // the gated reason, the answer or the failure line
        citationsRole, // QVariantList of seconds, in the model's order
        turnIDRole,
    };
    enum class Outcome { pending, gated, answered, failed };
    explicit CompanionAskThreadModel(MeetingCompanionModel& model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    static Outcome outcome(const MeetingCompanionModel::AskTurn& turn);
    static QString outcomeText(const MeetingCompanionModel::AskTurn& turn);
    static QString failedText();

private:
    void reload();
    MeetingCompanionModel& m_model;
    QList<MeetingCompanionModel::AskTurn> m_turns;
};

// A thread row: the question bubble at the trailing edge, under it the gated or failure line or the answer with
// its citation links and copy control. Paints, measures and hit-tests from one layout.
class CompanionAskTurnDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Layout {
        QRectF bubble;
        QRectF question;
        QRectF outcome;
        QList<QRectF> citations;
        QRectF copy;
        int height = 0;
    };
    explicit CompanionAskTurnDelegate(QObject* parent = nullptr);
    void setDark(bool dark) { m_dark = dark; }
    void setCopiedTurn(const QUuid& id) { m_copied = id; }
    Layout layout(const QModelIndex& index, int width) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

signals:
    void citationPressed(double seconds);
    void copyPressed(const QModelIndex& index);

private:
    bool m_dark = false;
    QUuid m_copied;
};

// The Ask pane: the empty state with three suggested questions, or the thread with the thinking dots while an
// answer is produced and the suggestions otherwise. A citation asks the Live pane to show its moment; the pane
// never changes the selected tab for it.
class CompanionAskPane : public QWidget {
    Q_OBJECT
public:
    explicit CompanionAskPane(MeetingCompanionModel& model, QWidget* parent = nullptr);
    void setDark(bool dark);
    void setReduceMotion(bool reduce);

    // "%02d:%02d" minutes and seconds, the minutes not wrapped; a negative or unreadable moment reads 00:00.
    static QString stampText(double seconds);
    static QList<std::pair<QString, QString>> suggestions(); // title, question

    bool showsEmptyState() const;
    bool showsThinkingDots() const;
    QListView* threadView() const { return m_thread; }

signals:
    // A citation was pressed: the Live pane shows the transcript line of that moment.
    void jumpTranscriptRequested(double seconds);
    // A suggestion was pressed with this question, trimmed.
    void submitAsk(const QString& question);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitThread();
    void refresh();
    void restyle();
    void copyAnswer(const QModelIndex& index);

    MeetingCompanionModel& m_model;
    CompanionAskThreadModel* m_threadModel = nullptr;
    CompanionAskTurnDelegate* m_delegate = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QListView* m_thread = nullptr;
    QList<QWidget*> m_suggestionRows;
    QWidget* m_dots = nullptr;
    QWidget* m_threadSuggestions = nullptr;
    QTimer* m_copyReset = nullptr;
    QUuid m_copied;
    bool m_dark = false;
    bool m_reduceMotion = false;
};

} // namespace tollvane
