#pragma once
#include "design/ColorScheme.h"
#include "tasks/ActionItemSelection.h"
#include "tasks/SourcedTask.h"
#include "window/home/HomeQuietCopy.h"
#include "window/home/HomeTodayModel.h"
#include "window/home/views/HomeTodayRows.h"

#include <QScrollArea>
#include <QSet>
#include <functional>
#include <memory>

class QLabel;
class QShortcut;
class QVBoxLayout;

namespace tollvane {

// The Home "Today" page: the header, the late and due tasks with selection and bulk done, today's meetings and
// the calendar's events still to come, today's notes (or the clear day), and on the right the ring, streak and heat
// cards. It does nothing itself: every action is a callback of the host, which passes new inputs after each change.
// The page is made once: new inputs reset the sections' row models and set the texts, and a selection repaints.
// Keys (Ctrl+A, Ctrl+Return, Escape) work within the page and are off while `paletteOpen` says so.
class HomeTodayView : public QScrollArea {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const SourcedTask&)> onToggleTask;
        std::function<void(const SourcedTask&)> onUntoggleTask;
        std::function<void(const QString& id)> onUndoDone;
        std::function<void(const QList<SourcedTask>&, std::function<void(QStringList)>)> onBulkDone;
        std::function<void(const SourcedTask&)> onOpenTask;
        std::function<void(const QString& path)> onOpenNote;
        std::function<void()> onOpenActionItems;
        std::function<void()> onOpenAllNotes;
        std::function<void()> onRecordMeeting;
        std::function<void()> onNewActionItem;
        std::function<void()> onReview;
        std::function<bool()> paletteOpen;
    };
    struct Inputs {
        HomeTodayModel model;
        HomeStreakCard streak;
        HomeHeatGrid heat;
        QList<SourcedTask> tasks;
        QSet<QString> completedIDs;
        QDateTime now;
        QTimeZone zone = QTimeZone::systemTimeZone();
        // False until the vault has been read once: the model's zeros are not yet the day's.
        bool countsKnown = true;
    };

    HomeTodayView(Actions actions, ColorScheme scheme, QWidget* parent = nullptr);
    ~HomeTodayView() override;
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_in; } // what it shows, for tests
    const ActionItemSelection::State& selection() const { return m_selection; }
    // The page's keys follow the palette and the dialogs as they open and close.
    void updateShortcuts();

private:
    struct Widgets;
    void build();
    // Brings every part up to date with the inputs: the rows' models reset, the page's widgets stay.
    void populate();
    void settleLayout();
    // The selection changed: the rows repaint and the selection bar follows.
    void showSelection();
    void select(const ActionItemSelection::Event& event);
    void bulkDone();
    std::optional<SourcedTask> taskFor(const QString& id) const;
    HomeTodayRowModel::Row taskRowOf(const HomeTodayModel::TaskRow& row, bool underMeeting = false) const;
    HomeTodayRowsView* rowsView(HomeTodayRowModel*& model, const char* objectName, QWidget* parent);
    QWidget* sectionHeader(const QString& title, QLabel*& count, QWidget* parent);
    void buildTasksSection(QVBoxLayout* column, QWidget* parent);
    void buildMeetingsSection(QVBoxLayout* column, QWidget* parent);
    void buildNotesSection(QVBoxLayout* column, QWidget* parent);
    void populateTasks();
    void populateMeetings();
    void populateNotes();

    Actions m_actions;
    ColorScheme m_scheme;
    Inputs m_in;
    bool m_hasInputs = false;
    ActionItemSelection::State m_selection;
    bool m_showDoneEarlier = false;
    int m_bulkFailed = 0;
    QList<QShortcut*> m_shortcuts;
    std::unique_ptr<Widgets> m_w;
};

} // namespace tollvane
