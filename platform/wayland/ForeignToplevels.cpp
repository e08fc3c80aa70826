#include "platform/wayland/ForeignToplevels.h"
#include "platform/wayland/WaylandConnection.h"

#include "protocols/wlr-foreign-toplevel-management-unstable-v1-client.h"

#include <wayland-client.h>

#include <QDateTime>
#include <algorithm>

namespace tollvane {

std::unique_ptr<ForeignToplevels> ForeignToplevels::open(QString* error)
{
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(error);
    if (!connection)
        return nullptr;
    const WaylandConnection::Global global = connection->offered(zwlr_foreign_toplevel_manager_v1_interface.name);
    if (!global.name) {
        *error = QStringLiteral("the compositor does not list its windows to clients (no foreign-toplevel)");
        return nullptr;
    }
    auto* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(connection->registry(),
        global.name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(global.version, 3u)));
    std::unique_ptr<ForeignToplevels> toplevels(new ForeignToplevels(std::move(connection), manager));
    // The windows there already, each with its identifier and state.
    if (!toplevels->m_connection->roundtrip() || !toplevels->m_connection->roundtrip()) {
        *error = QStringLiteral("the Wayland compositor closed the connection");
        return nullptr;
    }
    return toplevels;
}

ForeignToplevels::ForeignToplevels(
    std::unique_ptr<WaylandConnection> connection, zwlr_foreign_toplevel_manager_v1* manager)
    : m_connection(std::move(connection))
    , m_manager(manager)
{
    static const zwlr_foreign_toplevel_manager_v1_listener listener = {
        &ForeignToplevels::toplevel, &ForeignToplevels::finished};
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &listener, this);
}

ForeignToplevels::~ForeignToplevels()
{
    for (const std::unique_ptr<Toplevel>& toplevel : m_toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    // Its "finished" reply, which lets the manager go, is never read now: the proxy is let go here.
    if (m_manager) {
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    }
    m_connection->flush();
}

void ForeignToplevels::toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<ForeignToplevels*>(data);
    auto entry = std::make_unique<Toplevel>();
    entry->owner = self;
    entry->handle = handle;
    entry->number = ++self->m_numbered;
    // A window's facts arrive one event each and hold from its "done" on.
    static const zwlr_foreign_toplevel_handle_v1_listener listener = {
        [](void* d, zwlr_foreign_toplevel_handle_v1*, const char* title) {
            static_cast<Toplevel*>(d)->pendingTitle = QString::fromUtf8(title);
        },
        [](void* d, zwlr_foreign_toplevel_handle_v1*, const char* id) {
            static_cast<Toplevel*>(d)->pendingAppId = QString::fromUtf8(id);
        },
        [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        [](void* d, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
            bool activated = false;
            const auto* state = static_cast<const uint32_t*>(states->data);
            for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
                activated = activated || state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
            static_cast<Toplevel*>(d)->pendingActivated = activated;
        },
        [](void* d, zwlr_foreign_toplevel_handle_v1*) {
            auto* t = static_cast<Toplevel*>(d);
            t->appId = t->pendingAppId;
            t->title = t->pendingTitle;
            if (t->pendingActivated && !t->activated)
                t->activatedAs = ++t->owner->m_activations;
            t->activated = t->pendingActivated;
            t->owner->noteFocus(QDateTime::currentMSecsSinceEpoch());
        },
        [](void* d, zwlr_foreign_toplevel_handle_v1*) {
            auto* t = static_cast<Toplevel*>(d);
            t->closed = true;
            t->owner->noteFocus(QDateTime::currentMSecsSinceEpoch());
        },
        [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, entry.get());
    self->m_toplevels.push_back(std::move(entry));
}

void ForeignToplevels::finished(void* data, zwlr_foreign_toplevel_manager_v1* manager)
{
    auto* self = static_cast<ForeignToplevels*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    self->m_manager = nullptr;
}

void ForeignToplevels::refresh()
{
    m_connection->roundtrip();
    // Closed windows go; their handles are ours to destroy.
    for (auto it = m_toplevels.begin(); it != m_toplevels.end();) {
        if ((*it)->closed) {
            zwlr_foreign_toplevel_handle_v1_destroy((*it)->handle);
            it = m_toplevels.erase(it);
        } else {
            ++it;
        }
    }
}

// Between two windows' "done" both may say they have the keyboard: the one given it last has it.
quint64 ForeignToplevels::focusedWindow() const
{
    const Toplevel* focused = nullptr;
    for (const std::unique_ptr<Toplevel>& toplevel : m_toplevels)
        if (toplevel->activated && !toplevel->closed && (!focused || toplevel->activatedAs > focused->activatedAs))
            focused = toplevel.get();
    return focused ? focused->number : 0;
}

void ForeignToplevels::noteFocus(qint64 atMs)
{
    const quint64 window = focusedWindow();
    if (!m_history.empty() && m_history.back().window == window)
        return;
    m_history.push_back({atMs, window});
    while (m_history.size() > historyLength)
        m_history.pop_front();
}

std::optional<QString> ForeignToplevels::windowAt(qint64 atMs)
{
    refresh();
    for (auto it = m_history.crbegin(); it != m_history.crend(); ++it) {
        if (it->atMs <= atMs)
            return it->window ? std::optional<QString>(QString::number(it->window)) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> ForeignToplevels::focusedAppId()
{
    refresh();
    const quint64 focused = focusedWindow();
    for (const std::unique_ptr<Toplevel>& toplevel : m_toplevels)
        if (focused && toplevel->number == focused && !toplevel->appId.isEmpty())
            return toplevel->appId;
    return std::nullopt;
}

QStringList ForeignToplevels::titles(const std::function<bool(const QString& appId)>& isApplications)
{
    refresh();
    QStringList out;
    for (const std::unique_ptr<Toplevel>& toplevel : m_toplevels)
        if (!toplevel->title.isEmpty() && isApplications(toplevel->appId)) {
            if (toplevel->activated)
                out.prepend(toplevel->title);
            else
                out.append(toplevel->title);
        }
    return out;
}

} // namespace tollvane
