#pragma once
#include "design/ColorScheme.h"
#include "tasks/ActionItemCreateModel.h"
#include "tasks/views/TaskCardPieces.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QPlainTextEdit;
class QVBoxLayout;

namespace tollvane {

// A note the new item can link to, as the linked-note picker lists it.
struct ActionItemNoteChoice {
    QString id; // the note's path
    QString title;
    QString detail; // folder and when it was made
    bool meeting = false;
    bool operator==(const ActionItemNoteChoice&) const = default;
};

// The card in which the user writes one action item by hand: where it goes, the title, a description, the chips
// for priority, assignee, due date and linked note, and Create. Every edit goes into the flow's draft at once, so
// closing keeps it. Ctrl+Return creates (once, from whichever field has the keyboard) while the cleaned title holds
// a word; Escape closes. The card is drawn by its host, which lays the shadow under it. Main thread.
class ActionItemCreateDialogView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        ActionItemCreateModel* model = nullptr;
        QString savesTo; // the note the item goes into
        QStringList assigneeSuggestions;
        // The notes whose title holds every word of the query, best first, at most eight.
        std::function<QList<ActionItemNoteChoice>(const QString& query)> noteMatches;
        QDateTime today;
        QTimeZone zone = QTimeZone::systemTimeZone();
        std::function<void()> onCreate;
    };
    ActionItemCreateDialogView(Inputs inputs, ColorScheme scheme, QWidget* parent = nullptr);
    ~ActionItemCreateDialogView() override;

    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    QLineEdit* assigneeField() const { return m_assignee; }
    QAbstractButton* createButton() const;
    QAbstractButton* priorityChip() const;
    QAbstractButton* dueChip() const;
    QAbstractButton* linkedChip() const;
    QAbstractButton* closeButton() const;
    // The menu or picker hanging from a chip, while one is open; and the picker's search field in it.
    TaskPopover* popover() const { return m_popover; }
    QLineEdit* pickerSearch() const { return m_pickerSearch; }
    QListView* pickerRows() const { return m_pickerRows; }
    QCalendarWidget* calendar() const { return m_calendar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    template<typename Change> void edit(Change change);
    void syncFromDraft();
    void close();
    bool canCreate() const;
    void openPriority();
    void openDue();
    void fillDue();
    void openPicker();
    void fillPicker();
    void pick(const ActionItemNoteChoice& choice);
    TaskPopover* newPopover(QWidget* anchor, int width);
    void watchKeys(QWidget* field);

    Inputs m_in;
    ColorScheme m_scheme;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QLineEdit* m_assignee = nullptr;
    TaskCardButton* m_priority = nullptr;
    TaskCardButton* m_due = nullptr;
    TaskCardButton* m_linked = nullptr;
    TaskCardButton* m_removeLink = nullptr;
    TaskCardButton* m_create = nullptr;
    TaskCardButton* m_close = nullptr;
    QPointer<TaskPopover> m_popover;
    enum class Open { none, priority, due, picker } m_open = Open::none;
    bool m_pickingDate = false;
    QString m_pickerQuery;
    QPointer<QLineEdit> m_pickerSearch;
    QPointer<QCalendarWidget> m_calendar;
    QPointer<QListView> m_pickerRows; // the matches, a row each
    QPointer<QWidget> m_pickerEmpty;
};

} // namespace tollvane
