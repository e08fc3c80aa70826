#pragma once
#include "platform/audio/AudioProcessList.h"

#include <QByteArray>
#include <pulse/context.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace tollvane {

// One libpulse connection on a threaded loop, connected on first use: every call runs with the loop locked,
// outside its callbacks. The state callback must signal the loop, as `ready` waits on it.
struct PulseContext {
    struct Spec {
        QByteArray server; // as for libpulse; empty: the usual lookup
        const char* name = "Tollvane";
        pa_context_notify_cb_t onState = nullptr;
        pa_context_subscribe_cb_t onEvent = nullptr;
        void* userdata = nullptr;
    };

    // `context` ready, connecting and waiting when needed; null (with `context` dropped) when no server answers.
    static pa_context* ready(pa_threaded_mainloop* loop, pa_context*& context, const Spec& spec);
    // Disconnects and releases `context`; no callback of it runs afterwards.
    static void drop(pa_context*& context);

    // A stream's client from its properties: a Flatpak's id, else the desktop id, else the binary's name.
    static AudioProcessList::Client clientOf(const pa_proplist* properties);

    // Runs one operation to its end; `start` returns it (null when it cannot start). Nothing runs without a server.
    template<typename Start>
    static void await(pa_threaded_mainloop* loop, pa_context*& context, const Spec& spec, Start start)
    {
        pa_context* c = ready(loop, context, spec);
        if (!c)
            return;
        pa_operation* op = start(c);
        if (!op)
            return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
    }
};

} // namespace tollvane
