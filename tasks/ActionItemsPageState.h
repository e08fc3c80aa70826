#pragma once
#include "tasks/ActionItemDisplayOptions.h"
#include "tasks/ActionItemSelection.h"
#include "tasks/ActionItemsPageSource.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <optional>

namespace tollvane {

class ActionItemCreateModel;
class UserDefaults;

// The Action Items page's state and what changes it, without widgets: the view, the stored display options, the
// folded groups, the selection and the rows hidden after a bulk check-off, the quick-add draft. Every write into the
// vault goes through the actions the window hands in. The page's widgets draw from it and call it; `changed` says
// when to draw again. Main thread only.
class ActionItemsPageState : public QObject {
    Q_OBJECT
public:
    using View = ActionItemViewFilter::View;
    using Options = ActionItemDisplayOptions;
    using BulkDone = std::function<void(const QList<SourcedTask>& tasks, std::function<void(QStringList)> completion)>;
    // Calls `due` on the main thread after `seconds`; the default is a single-shot timer.
    using StartTimer = std::function<void(double seconds, std::function<void()> due)>;

    struct Inputs {
        ActionItemsPageSource* source = nullptr;
        std::function<void(const SourcedTask&)> onToggle;
        std::function<void(const SourcedTask&)> onUntoggle;
        BulkDone onBulkDone;
        std::function<void(const SourcedTask&)> onOpenNote;
        ActionItemCreateModel* create = nullptr; // optional
        std::function<bool()> paletteOpen; // the command palette or the create dialog is open
        std::function<QDateTime()> now;
        QTimeZone zone = QTimeZone::systemTimeZone();
        UserDefaults* defaults = nullptr; // the standard store when none
        StartTimer startTimer;
    };
    static constexpr double noticeSeconds = 5.0;

    explicit ActionItemsPageState(Inputs inputs, QObject* parent = nullptr);

    // The page as new: the open view, the stored options, "No date" folded, nothing selected, hidden or drafted.
    void reset();
    // The page came to the front: items added before it showed and already in the vault stop counting as pending.
    void appeared();

    // --- state
    View view() const { return m_view; }
    const Options& options() const { return m_options; }
    const QSet<QString>& collapsed() const { return m_collapsed; }
    const ActionItemSelection::State& selection() const { return m_selection; }
    const ActionItemMarks& marks() const { return m_marks; }
    const std::optional<QString>& hoveredHeader() const { return m_hoveredHeader; }
    const QString& draft() const { return m_draft; }
    bool quickAddFocused() const { return m_quickAddFocused; }
    bool hasCreate() const { return m_in.create != nullptr; }
    ActionItemCreateModel* create() const { return m_in.create; }
    QDateTime today() const { return m_in.now ? m_in.now() : QDateTime::currentDateTime(); }
    const QTimeZone& zone() const { return m_in.zone; }

    // --- derived
    ActionItemsPageData page() const;
    QList<ActionItemDisplayOptions::ListRow> listRows() const;
    bool isBoard() const;
    QStringList visibleOrder() const;
    QString emptyText() const;
    int activeFilterCount() const;
    int titleCount() const;
    bool isChecked(const SourcedTask& task) const;
    bool isSelected(const QString& id) const;
    bool showsAgentChip(const SourcedTask& task) const;
    bool paletteOpen() const { return m_in.paletteOpen && m_in.paletteOpen(); }
    // The page's keys: Ctrl+A while rows show and the field has no focus; Ctrl+Return and Escape with the bar.
    bool selectAllEnabled() const;
    bool barKeysEnabled() const;
    bool selectionBarShown() const { return !m_selection.selected.isEmpty(); }
    bool failureNoticeShown() const { return !selectionBarShown() && m_marks.failedCount >= 1; }

    // --- what the user does
    void selectView(View view); // a tab click
    void setOptions(const Options& options);
    void toggleCollapsed(const QString& groupID);
    void headerEntered(const QString& groupID);
    void headerLeft(const QString& groupID);
    void rowClicked(const QString& id, Qt::KeyboardModifiers modifiers);
    void checkbox(const SourcedTask& task);
    void openNote(const SourcedTask& task);
    void selectAll();
    void clearSelection();
    void markSelectedDone();
    void noticeClicked();
    void setDraft(const QString& text);
    void setQuickAddFocused(bool focused);
    // Return in the quick-add field: the parsed item opens the create dialog and the field empties.
    bool submitQuickAdd();
    void openNewItem();

signals:
    void changed();

private:
    void generationChanged();
    void prune(const QSet<QString>& keep);
    void setFailedCount(int count);
    void reconcileCreate();
    UserDefaults& defaults() const;

    Inputs m_in;
    View m_view = View::open;
    Options m_options;
    QSet<QString> m_collapsed;
    ActionItemSelection::State m_selection;
    ActionItemMarks m_marks;
    std::optional<QString> m_hoveredHeader;
    QString m_draft;
    bool m_quickAddFocused = false;
    int m_noticeToken = 0;
};

} // namespace tollvane
