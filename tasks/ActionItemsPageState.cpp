#include "tasks/ActionItemsPageState.h"

#include "design/L10n.h"
#include "platform/settings/UserDefaults.h"
#include "tasks/ActionItemCreateModel.h"
#include "tasks/ManualTaskEntry.h"

#include <QTimer>

namespace tollvane {

namespace {

QString pageStateText(const char* key, const char* fallback)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(fallback));
}

QSet<QString> pageStateIDs(const QList<SourcedTask>& tasks)
{
    QSet<QString> ids;
    for (const SourcedTask& task : tasks)
        ids.insert(task.id);
    return ids;
}

} // namespace

ActionItemsPageState::ActionItemsPageState(Inputs inputs, QObject* parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{
    if (!m_in.startTimer)
        m_in.startTimer = [this](double seconds, std::function<void()> due) {
            QTimer::singleShot(int(seconds * 1000), this, std::move(due));
        };
    if (m_in.source)
        connect(m_in.source, &ActionItemsPageSource::generationChanged, this, &ActionItemsPageState::generationChanged);
    reset();
}

UserDefaults& ActionItemsPageState::defaults() const
{
    return m_in.defaults ? *m_in.defaults : UserDefaults::standard();
}

void ActionItemsPageState::reset()
{
    m_view = View::open;
    m_options = Options::load(defaults());
    m_collapsed = Options::defaultCollapsed();
    m_selection = {};
    m_marks = {};
    ++m_noticeToken; // a notice timer of the page before is void
    m_hoveredHeader.reset();
    m_draft.clear();
    m_quickAddFocused = false;
    emit changed();
}

void ActionItemsPageState::appeared()
{
    reconcileCreate();
}

void ActionItemsPageState::reconcileCreate()
{
    if (m_in.create && !m_in.create->pending().isEmpty() && m_in.source)
        m_in.create->reconcile(m_in.source->taskLineCounts());
}

// --- derived

ActionItemsPageData ActionItemsPageState::page() const
{
    if (!m_in.source)
        return {};
    return m_in.source->page(m_view, m_options, m_marks.hidden, today(), m_in.zone);
}

QList<ActionItemDisplayOptions::ListRow> ActionItemsPageState::listRows() const
{
    const ActionItemsPageData p = page();
    return Options::listRows(p.groups, m_collapsed, m_view == View::done ? p.doneRows : QList<SourcedTask>());
}

bool ActionItemsPageState::isBoard() const
{
    return m_options.layout == Options::Layout::board && m_view != View::done;
}

QStringList ActionItemsPageState::visibleOrder() const
{
    if (m_view == View::done || !m_in.source)
        return {};
    return m_in.source->visibleOrder(page(), m_collapsed, m_options.layout);
}

int ActionItemsPageState::activeFilterCount() const
{
    return int(m_options.priorities.size() + m_options.sources.size() + m_options.dues.size());
}

QString ActionItemsPageState::emptyText() const
{
    if (activeFilterCount() > 0)
        return pageStateText("library.action_items.empty_filtered", "No action items match the filters.");
    if (m_view == View::done)
        return pageStateText("library.action_items.empty_done", "No done items yet");
    return pageStateText("library.action_items.empty", "No open action items.");
}

int ActionItemsPageState::titleCount() const
{
    const ActionItemsPageData p = page();
    return m_view == View::done ? int(p.doneRows.size()) : p.openCount;
}

bool ActionItemsPageState::isChecked(const SourcedTask& task) const
{
    if (m_view == View::done)
        return true;
    return m_in.source && m_in.source->completedIDs().contains(task.id);
}

bool ActionItemsPageState::isSelected(const QString& id) const
{
    return m_view != View::done && m_selection.selected.contains(id);
}

bool ActionItemsPageState::showsAgentChip(const SourcedTask& task) const
{
    return m_in.source && m_in.source->agentBySourcePath().contains(task.sourcePath);
}

bool ActionItemsPageState::selectAllEnabled() const
{
    return !paletteOpen() && !m_quickAddFocused && !visibleOrder().isEmpty();
}

bool ActionItemsPageState::barKeysEnabled() const
{
    return selectionBarShown() && !paletteOpen();
}

// --- changes

void ActionItemsPageState::prune(const QSet<QString>& keep)
{
    m_selection = ActionItemSelection::reduce(m_selection, ActionItemSelection::Event::keepOnly(keep), visibleOrder());
}

void ActionItemsPageState::selectView(View view)
{
    m_view = view;
    const ActionItemsPageData p = page();
    prune(pageStateIDs(m_options.filtered(p.shown, today(), m_in.zone)));
    emit changed();
}

void ActionItemsPageState::setOptions(const Options& options)
{
    if (options == m_options)
        return;
    m_options = options;
    m_options.save(defaults());
    const ActionItemsPageData p = page();
    QSet<QString> shown;
    if (m_view == View::done)
        shown = pageStateIDs(p.doneRows);
    else
        for (const ActionItemDisplayOptions::Group& group : p.groups)
            shown |= pageStateIDs(group.tasks);
    prune(shown);
    emit changed();
}

void ActionItemsPageState::generationChanged()
{
    const QSet<QString> current = m_in.source ? pageStateIDs(m_in.source->currentTasks()) : QSet<QString>();
    prune(current);
    m_marks.hidden &= current;
    reconcileCreate();
    emit changed();
}

void ActionItemsPageState::toggleCollapsed(const QString& groupID)
{
    if (!m_collapsed.remove(groupID))
        m_collapsed.insert(groupID);
    emit changed();
}

void ActionItemsPageState::headerEntered(const QString& groupID)
{
    m_hoveredHeader = groupID;
    emit changed();
}

void ActionItemsPageState::headerLeft(const QString& groupID)
{
    // Another header's enter may have come first; it keeps the highlight.
    if (m_hoveredHeader == groupID) {
        m_hoveredHeader.reset();
        emit changed();
    }
}

void ActionItemsPageState::rowClicked(const QString& id, Qt::KeyboardModifiers modifiers)
{
    if (m_view == View::done)
        return;
    using E = ActionItemSelection::Event;
    const E event = modifiers & Qt::ShiftModifier ? E::shiftClick(id)
        : modifiers & Qt::ControlModifier         ? E::commandClick(id)
                                                  : E::click(id);
    m_selection = ActionItemSelection::reduce(m_selection, event, visibleOrder());
    emit changed();
}

void ActionItemsPageState::checkbox(const SourcedTask& task)
{
    if (task.cancelled)
        return;
    const bool reopen = isChecked(task);
    if (reopen) {
        if (m_in.onUntoggle)
            m_in.onUntoggle(task);
    } else if (m_in.onToggle) {
        m_in.onToggle(task);
    }
    emit changed();
}

void ActionItemsPageState::openNote(const SourcedTask& task)
{
    if (m_in.onOpenNote)
        m_in.onOpenNote(task);
}

void ActionItemsPageState::selectAll()
{
    if (!selectAllEnabled())
        return;
    m_selection = ActionItemSelection::reduce(m_selection, ActionItemSelection::Event::selectAll(), visibleOrder());
    emit changed();
}

void ActionItemsPageState::clearSelection()
{
    m_selection = {};
    emit changed();
}

void ActionItemsPageState::markSelectedDone()
{
    QList<SourcedTask> tasks;
    if (m_in.source)
        for (const SourcedTask& task : m_in.source->currentTasks())
            if (m_selection.selected.contains(task.id))
                tasks << task;
    if (tasks.isEmpty())
        return;
    const QSet<QString> handed = pageStateIDs(tasks);
    m_marks.hidden |= handed;
    setFailedCount(0);
    m_selection = {};
    emit changed();
    if (!m_in.onBulkDone) {
        m_marks.hidden -= handed;
        setFailedCount(int(handed.size()));
        emit changed();
        return;
    }
    m_in.onBulkDone(tasks, [self = QPointer<ActionItemsPageState>(this), handed](const QStringList& completed) {
        if (!self)
            return;
        QSet<QString> failed = handed;
        for (const QString& id : completed)
            failed.remove(id);
        self->m_marks.hidden -= failed;
        self->setFailedCount(int(failed.size()));
        emit self->changed();
    });
}

void ActionItemsPageState::setFailedCount(int count)
{
    if (count == m_marks.failedCount)
        return;
    m_marks.failedCount = count;
    const int token = ++m_noticeToken;
    if (count < 1)
        return;
    m_in.startTimer(noticeSeconds, [self = QPointer<ActionItemsPageState>(this), token] {
        if (!self || self->m_noticeToken != token)
            return;
        self->m_marks.failedCount = 0;
        emit self->changed();
    });
}

void ActionItemsPageState::noticeClicked()
{
    setFailedCount(0);
    emit changed();
}

void ActionItemsPageState::setDraft(const QString& text)
{
    if (text == m_draft)
        return;
    m_draft = text;
    emit changed();
}

void ActionItemsPageState::setQuickAddFocused(bool focused)
{
    if (focused == m_quickAddFocused)
        return;
    m_quickAddFocused = focused;
    emit changed();
}

bool ActionItemsPageState::submitQuickAdd()
{
    const std::optional<ActionItem> item = QuickAddParse::parse(m_draft, today(), m_in.zone);
    if (!item)
        return false;
    if (m_in.create)
        m_in.create->openDialog(item);
    m_draft.clear();
    emit changed();
    return true;
}

void ActionItemsPageState::openNewItem()
{
    if (m_in.create)
        m_in.create->openDialog();
}

} // namespace tollvane
