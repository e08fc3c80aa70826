#include "app/ActionItemsWindowPage.h"

#include "design/L10n.h"
#include "tasks/ActionItemCreateModel.h"
#include "tasks/ActionItemsPageSource.h"
#include "tasks/ActionItemsPageState.h"
#include "tasks/views/ActionItemsPageView.h"
#include "vault/browser/ActionItemsModel.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/main/views/NotesBrowserView.h"
#include "window/palette/PalettePresentation.h"

namespace tollvane {

namespace {

// The window's task model as the page reads it.
class WindowActionItemsSource : public ActionItemsPageSource {
public:
    WindowActionItemsSource(VaultBrowserModel& lib, QObject* parent)
        : ActionItemsPageSource(parent)
        , m_lib(lib)
    {
        connect(&lib.actionItems(), &ActionItemsModel::generationChanged, this,
            &ActionItemsPageSource::generationChanged);
    }
    ActionItemsPageData page(ActionItemViewFilter::View view, const ActionItemDisplayOptions& options,
        const QSet<QString>& removed, const QDateTime& today, const QTimeZone& zone) override
    {
        const ActionItemsModel::Page& p = m_lib.actionItems().page(view, options, removed, today, zone);
        return {p.serial, p.shown, p.groups, p.doneRows, p.openCount, p.noteCount, p.groupOpenCounts, p.hasNoRows};
    }
    QStringList visibleOrder(const ActionItemsPageData& page, const QSet<QString>& collapsed,
        ActionItemDisplayOptions::Layout layout) override
    {
        ActionItemsModel::Page p;
        p.serial = page.serial;
        p.groups = page.groups;
        return m_lib.actionItems().visibleOrder(p, collapsed, layout);
    }
    QList<SourcedTask> currentTasks() override { return m_lib.actionItems().visibleTasks(); }
    QSet<QString> completedIDs() override
    {
        QSet<QString> ids;
        for (const SourcedTask& task : m_lib.completedTasks())
            ids.insert(task.id);
        return ids;
    }
    QHash<QString, int> taskLineCounts() override { return m_lib.actionItems().taskLineCounts(); }
    QHash<QString, QString> agentBySourcePath() override { return m_lib.actionItems().agentBySourcePath(); }

private:
    VaultBrowserModel& m_lib;
};

} // namespace

ActionItemsWindowPage::ActionItemsWindowPage(NotesBrowserView& window, ColorScheme scheme)
    : m_window(window)
    , m_scheme(scheme)
{
}

QString ActionItemsWindowPage::title() const
{
    return L10n::string(
        QStringLiteral("library.nav.action_items"), QStringLiteral("Library"), QStringLiteral("Action items"));
}

QWidget* ActionItemsWindowPage::createWidget(QWidget* parent)
{
    VaultBrowserModel& lib = m_window.lib();
    ActionItemCreateModel& create = lib.actionCreate();
    PalettePresentation& palette = m_window.palette();
    auto* source = new WindowActionItemsSource(lib, nullptr);
    ActionItemsPageState::Inputs in;
    in.source = source;
    in.onToggle = [&lib](const SourcedTask& task) { lib.completeTask(task); };
    in.onUntoggle = [&lib](const SourcedTask& task) { lib.uncompleteTask(task); };
    in.onBulkDone = [&lib](const QList<SourcedTask>& tasks, std::function<void(QStringList)> completion) {
        lib.completeTasksInBulk(tasks, std::move(completion));
    };
    in.onOpenNote = [window = QPointer<NotesBrowserView>(&m_window)](const SourcedTask& task) {
        if (window)
            window->openNote(task.sourcePath, false);
    };
    in.create = &create;
    in.paletteOpen = [&palette, &create] { return palette.isOpen() || create.presence().isOpen(); };
    auto* state = new ActionItemsPageState(std::move(in));
    auto* view = new ActionItemsPageView(*state, m_scheme, parent);
    source->setParent(view);
    state->setParent(view);
    // The page's keys follow the palette and the create dialog as they open and close.
    QObject::connect(&palette, &PalettePresentation::isOpenChanged, view, &ActionItemsPageView::updateShortcuts);
    QObject::connect(
        &create.presence(), &TaskOverlayPresence::isOpenChanged, view, &ActionItemsPageView::updateShortcuts);
    m_view = view;
    m_state = state;
    return view;
}

void ActionItemsWindowPage::willShow()
{
    if (!m_state || !m_view)
        return;
    m_state->reset();
    m_state->appeared();
    m_view->refresh();
}

} // namespace tollvane
