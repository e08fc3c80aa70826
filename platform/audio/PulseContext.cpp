#include "platform/audio/PulseContext.h"

#include <QFileInfo>

namespace tollvane {

pa_context* PulseContext::ready(pa_threaded_mainloop* loop, pa_context*& context, const Spec& spec)
{
    if (context) {
        const auto state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return context;
        if (!PA_CONTEXT_IS_GOOD(state))
            drop(context);
    }
    if (!context) {
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tollvane");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), spec.name, props);
        pa_proplist_free(props);
        pa_context_set_state_callback(context, spec.onState, spec.userdata);
        pa_context_set_subscribe_callback(context, spec.onEvent, spec.userdata);
        if (pa_context_connect(
                context, spec.server.isEmpty() ? nullptr : spec.server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
            < 0) {
            drop(context);
            return nullptr;
        }
    }
    for (;;) {
        const auto state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return context;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            drop(context);
            return nullptr;
        }
        pa_threaded_mainloop_wait(loop);
    }
}

void PulseContext::drop(pa_context*& context)
{
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

AudioProcessList::Client PulseContext::clientOf(const pa_proplist* properties)
{
    const auto prop = [properties](const char* key) {
        const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
        return value ? QString::fromUtf8(value) : QString();
    };
    AudioProcessList::Client client;
    client.pid = prop(PA_PROP_APPLICATION_PROCESS_ID).toUInt();
    for (const char* key : {"pipewire.access.portal.app_id", "application.flatpak", PA_PROP_APPLICATION_ID,
             PA_PROP_APPLICATION_PROCESS_BINARY}) {
        client.bundleID = prop(key);
        if (!client.bundleID.isEmpty())
            break;
    }
    if (client.pid > 0)
        client.executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(client.pid)).symLinkTarget();
    return client;
}

} // namespace tollvane
