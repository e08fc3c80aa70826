#include "tasks/ActionItemCreateModel.h"

#include "design/L10n.h"
#include "diagnostics/ErrorReporter.h"

#include <QPointer>

namespace tollvane {

void TaskOverlayPresence::set(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    emit isOpenChanged(open);
}

ActionItemCreateModel::ActionItemCreateModel(Write write, std::function<void()> onFailure, QObject* parent)
    : QObject(parent)
    , m_presence(new Presence(this))
    , m_write(std::move(write))
    , m_onFailure(onFailure ? std::move(onFailure) : [] {
        ErrorReporter::report(ErrorArea::vault, QStringLiteral("action_item_create_failed"),
            QStringLiteral("ActionItemCreateModel write failed"));
    })
{
}

void ActionItemCreateModel::setDialog(const std::optional<Session>& session)
{
    m_dialog = session;
    m_presence->set(m_dialog.has_value());
    emit changed();
}

void ActionItemCreateModel::setDraft(const ActionItemDraft& draft)
{
    m_draft = draft;
    emit changed();
}

void ActionItemCreateModel::removeKept(int id)
{
    if (m_kept.removeIf([id](const Kept& k) { return k.id == id; }) > 0)
        emit changed();
}

std::optional<QString> ActionItemCreateModel::problemText() const
{
    if (!m_problemShown)
        return std::nullopt;
    return L10n::string(QStringLiteral("library.action_items.create.draftKept"), QStringLiteral("Library"),
        QStringLiteral("Could not add the item. Your draft is kept."));
}

void ActionItemCreateModel::openSession()
{
    if (!m_dialog)
        setDialog(Session {takeID()});
}

void ActionItemCreateModel::openDialog(const std::optional<ActionItem>& quickAdd)
{
    if (quickAdd)
        setDraft(ActionItemDraft::fromQuickAdd(*quickAdd));
    openSession();
}

void ActionItemCreateModel::openDraft()
{
    m_problemShown = false;
    emit changed();
    openSession();
}

bool ActionItemCreateModel::submit(const Counts& counts)
{
    const std::optional<QStringList> lines = ActionItemDraft::lines(m_draft);
    if (!lines)
        return false;
    const QString line = lines->first();
    const int same = int(std::count_if(
        m_pending.begin(), m_pending.end(), [&](const Pending& p) { return p.line == line; }));
    const Pending entry {takeID(), ActionItemDraft::cleanedTitle(m_draft.title), line,
        counts.value(line, 0) + same + 1, m_draft};
    m_pending.append(entry);
    m_draft = ActionItemDraft {};
    m_problemShown = false;
    setDialog(std::nullopt);
    QPointer<ActionItemCreateModel> guard(this);
    m_write(*lines, [guard, entry](bool stored) {
        if (guard)
            guard->finish(entry, stored);
    });
    return true;
}

void ActionItemCreateModel::finish(const Pending& entry, bool stored)
{
    if (stored)
        return; // shown as being added until a scan holds its line
    m_onFailure();
    m_pending.removeIf([&](const Pending& p) { return p.id == entry.id; });
    if (m_draft == ActionItemDraft {}) {
        m_draft = entry.draft;
        m_problemShown = true;
    } else {
        m_kept.append({takeID(), entry.draft});
    }
    emit changed();
}

void ActionItemCreateModel::reconcile(const Counts& counts)
{
    if (m_pending.isEmpty())
        return;
    QList<Pending> still;
    for (const Pending& p : m_pending)
        if (counts.value(p.line, 0) < p.needed)
            still.append(p);
    if (still.size() == m_pending.size())
        return;
    m_pending = still;
    emit changed();
}

void ActionItemCreateModel::restore(int id)
{
    const auto it = std::find_if(m_kept.begin(), m_kept.end(), [id](const Kept& k) { return k.id == id; });
    if (it == m_kept.end())
        return;
    if (m_draft == ActionItemDraft {}) {
        m_draft = it->draft;
        m_kept.removeIf([id](const Kept& k) { return k.id == id; });
        emit changed();
    }
    openSession();
}

} // namespace tollvane
