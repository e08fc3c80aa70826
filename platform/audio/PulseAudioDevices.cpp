#include "platform/audio/PulseAudioDevices.h"

#include "platform/audio/PulseContext.h"
#include "platform/audio/PulseLoopLock.h"

#include <QMetaObject>
#include <atomic>
#include <pulse/pulseaudio.h>

namespace tollvane {

namespace {

QString prop(const pa_proplist* list, const char* key)
{
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

bool headsetPort(pa_device_port_type_t type)
{
    return type == PA_DEVICE_PORT_TYPE_HEADSET || type == PA_DEVICE_PORT_TYPE_HEADPHONES;
}

template<typename Info> AudioDeviceInfo describe(const Info* info, bool isMonitor)
{
    AudioDeviceInfo out;
    out.index = info->index;
    out.name = QString::fromUtf8(info->name ? info->name : "");
    out.description = QString::fromUtf8(info->description ? info->description : "");
    out.channels = info->sample_spec.channels;
    out.rate = int(info->sample_spec.rate);
    out.isMonitor = isMonitor;
    if (info->active_port) {
        out.activePort = QString::fromUtf8(info->active_port->name);
        out.activePortIsHeadset = headsetPort(pa_device_port_type_t(info->active_port->type));
    }
    out.transport = OutputTransport::classify(prop(info->proplist, PA_PROP_DEVICE_BUS),
        prop(info->proplist, PA_PROP_DEVICE_FORM_FACTOR), prop(info->proplist, PA_PROP_DEVICE_CLASS), out.activePort);
    return out;
}

} // namespace

// Every member below `loop` is used with the loop locked: from its callbacks, or inside a LoopLock. A query
// locks, starts an operation and waits on the loop's condition until its callback has signalled.
struct PulseAudioDevices::Impl {
    PulseAudioDevices* q = nullptr;
    QByteArray server;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    void post(std::function<void()> work) { QMetaObject::invokeMethod(q, std::move(work), Qt::QueuedConnection); }

    PulseContext::Spec spec() { return {server, "Tollvane meeting", &Impl::onState, &Impl::onEvent, this}; }

    // With the loop locked: a ready context, connecting (and waiting) when needed; null when no server answers.
    pa_context* ready() { return PulseContext::ready(loop, context, spec()); }
    void drop() { PulseContext::drop(context); }

    static void onState(pa_context* c, void* userdata)
    {
        auto* d = static_cast<Impl*>(userdata);
        if (pa_context_get_state(c) == PA_CONTEXT_READY) {
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK
                | PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
            pa_operation_unref(pa_context_subscribe(c, mask, nullptr, nullptr));
        }
        pa_threaded_mainloop_signal(d->loop, 0);
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* userdata)
    {
        auto* d = static_cast<Impl*>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        const bool removedSource = facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_REMOVE;
        // A recording stream that opened, closed or corked changes who records, not the devices.
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) {
            d->post([q = d->q] { emit q->recordingStreamsChanged(); });
            return;
        }
        d->post([q = d->q, removedSource, index] {
            if (removedSource)
                emit q->inputRemoved(index);
            emit q->configurationChanged();
        });
    }

    // Runs one operation to its end with the loop locked; `start` returns it (null when it cannot start).
    template<typename Start> void await(Start start) { PulseContext::await(loop, context, spec(), start); }

    struct ListState {
        Impl* d;
        std::vector<AudioDeviceInfo> out;
    };

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* s = static_cast<ListState*>(userdata);
        if (eol == 0 && info)
            s->out.push_back(describe(info, info->monitor_of_sink != PA_INVALID_INDEX));
        if (eol != 0)
            pa_threaded_mainloop_signal(s->d->loop, 0);
    }

    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* s = static_cast<ListState*>(userdata);
        if (eol == 0 && info)
            s->out.push_back(describe(info, false));
        if (eol != 0)
            pa_threaded_mainloop_signal(s->d->loop, 0);
    }

    struct ServerState {
        Impl* d;
        QString defaultSource;
        QString defaultSink;
    };

    static void onServer(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* s = static_cast<ServerState*>(userdata);
        if (info) {
            s->defaultSource = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
            s->defaultSink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
        }
        pa_threaded_mainloop_signal(s->d->loop, 0);
    }

    ServerState serverInfo()
    {
        ServerState s {this, {}, {}};
        await([&](pa_context* c) { return pa_context_get_server_info(c, &Impl::onServer, &s); });
        return s;
    }
};

PulseAudioDevices::PulseAudioDevices(const QString& server, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
    d->q = this;
    d->server = server.toUtf8();
    d->loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(d->loop, "tollvane-devices");
    pa_threaded_mainloop_start(d->loop);
}

PulseAudioDevices::~PulseAudioDevices()
{
    {
        PulseLoopLock lock(d->loop);
        if (d->context)
            d->drop();
    }
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
}

std::vector<AudioDeviceInfo> PulseAudioDevices::sources()
{
    PulseLoopLock lock(d->loop);
    Impl::ListState s {d.get(), {}};
    d->await([&](pa_context* c) { return pa_context_get_source_info_list(c, &Impl::onSource, &s); });
    return s.out;
}

std::vector<AudioDeviceInfo> PulseAudioDevices::sinks()
{
    PulseLoopLock lock(d->loop);
    Impl::ListState s {d.get(), {}};
    d->await([&](pa_context* c) { return pa_context_get_sink_info_list(c, &Impl::onSink, &s); });
    return s.out;
}

std::optional<AudioDeviceInfo> PulseAudioDevices::source(uint32_t index)
{
    if (index == 0 || index == PA_INVALID_INDEX)
        return std::nullopt;
    PulseLoopLock lock(d->loop);
    Impl::ListState s {d.get(), {}};
    d->await([&](pa_context* c) { return pa_context_get_source_info_by_index(c, index, &Impl::onSource, &s); });
    if (s.out.empty())
        return std::nullopt;
    return s.out.front();
}

std::optional<AudioDeviceInfo> PulseAudioDevices::sourceNamed(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    const QByteArray utf8 = name.toUtf8();
    PulseLoopLock lock(d->loop);
    Impl::ListState s {d.get(), {}};
    d->await(
        [&](pa_context* c) { return pa_context_get_source_info_by_name(c, utf8.constData(), &Impl::onSource, &s); });
    if (s.out.empty())
        return std::nullopt;
    return s.out.front();
}

std::optional<AudioDeviceInfo> PulseAudioDevices::defaultSource()
{
    QString name;
    {
        PulseLoopLock lock(d->loop);
        name = d->serverInfo().defaultSource;
    }
    auto info = sourceNamed(name);
    // With no microphone the server's default input may be an output's monitor: that is no input device.
    if (info && info->isMonitor)
        return std::nullopt;
    return info;
}

std::optional<AudioDeviceInfo> PulseAudioDevices::defaultSink()
{
    QString name;
    {
        PulseLoopLock lock(d->loop);
        name = d->serverInfo().defaultSink;
    }
    for (const AudioDeviceInfo& sink : sinks())
        if (sink.name == name)
            return sink;
    return std::nullopt;
}

std::vector<AudioDeviceIdentity> PulseAudioDevices::inputDevices()
{
    std::vector<AudioDeviceIdentity> out;
    for (const AudioDeviceInfo& s : sources())
        if (!s.isMonitor && s.index != 0 && s.channels > 0)
            out.push_back({s.index, s.description.isEmpty() ? QStringLiteral("unknown") : s.description});
    return out;
}

AudioDeviceIdentity PulseAudioDevices::currentInputIdentity()
{
    const auto info = defaultSource();
    if (!info || info->index == 0)
        return {0, QStringLiteral("none")};
    return {info->index, info->description.isEmpty() ? QStringLiteral("unknown") : info->description};
}

PulseAudioDevices::OutputRoute PulseAudioDevices::currentOutputRoute()
{
    const auto sink = defaultSink();
    if (!sink)
        return {QStringLiteral("none"), false};
    return {sink->description.isEmpty() ? QStringLiteral("unknown") : sink->description,
        sink->transport.kind == OutputTransport::Kind::builtIn};
}

std::optional<QString> PulseAudioDevices::deviceName(uint32_t index)
{
    const auto info = source(index);
    if (!info || info->description.isEmpty())
        return std::nullopt;
    return info->description;
}

OutputTransport PulseAudioDevices::transport(uint32_t index)
{
    const auto info = source(index);
    return info ? info->transport : OutputTransport {};
}

PulseAudioDevices::InputState PulseAudioDevices::inputState(const QString& reason)
{
    InputState state;
    QString transportText = QStringLiteral("none");
    state.name = QStringLiteral("none");
    if (const auto info = defaultSource()) {
        state.deviceID = info->index;
        state.channels = info->channels;
        state.name = info->description.isEmpty() ? QStringLiteral("unknown") : info->description;
        transportText = info->transport.label();
    }
    state.line = QStringLiteral("audio-hal: %1 default-input dev=%2 ch=%3 name=%4 transport=%5")
                     .arg(reason)
                     .arg(state.deviceID)
                     .arg(state.channels)
                     .arg(state.name, transportText);
    return state;
}

AudioProcessList PulseAudioDevices::audioProcesses()
{
    return readAudioProcesses().value_or(AudioProcessList {});
}

std::optional<AudioProcessList> PulseAudioDevices::readAudioProcesses()
{
    struct Lists {
        PulseAudioDevices::Impl* d;
        std::vector<AudioProcessList::Client> playing;
        std::vector<AudioProcessList::Recording> recording;
        std::vector<uint32_t> monitors;
    };
    PulseLoopLock lock(d->loop);
    Lists lists {d.get(), {}, {}, {}};
    d->await([&](pa_context* c) {
        return pa_context_get_source_info_list(
            c,
            [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                auto* l = static_cast<Lists*>(userdata);
                if (eol == 0 && info && info->monitor_of_sink != PA_INVALID_INDEX)
                    l->monitors.push_back(info->index);
                if (eol != 0)
                    pa_threaded_mainloop_signal(l->d->loop, 0);
            },
            &lists);
    });
    d->await([&](pa_context* c) {
        return pa_context_get_sink_input_info_list(
            c,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
                auto* l = static_cast<Lists*>(userdata);
                if (eol == 0 && info)
                    l->playing.push_back(PulseContext::clientOf(info->proplist));
                if (eol != 0)
                    pa_threaded_mainloop_signal(l->d->loop, 0);
            },
            &lists);
    });
    d->await([&](pa_context* c) {
        return pa_context_get_source_output_info_list(
            c,
            [](pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
                auto* l = static_cast<Lists*>(userdata);
                if (eol == 0 && info)
                    l->recording.push_back({info->source, PulseContext::clientOf(info->proplist), info->corked != 0});
                if (eol != 0)
                    pa_threaded_mainloop_signal(l->d->loop, 0);
            },
            &lists);
    });
    if (!d->context || pa_context_get_state(d->context) != PA_CONTEXT_READY)
        return std::nullopt;
    return AudioProcessList::from(lists.playing, lists.recording, lists.monitors);
}

// A recording stream on the connection. Its callbacks run on the loop's thread with the loop locked; `lost`
// fires once.
class PulseStream final : public PulseAudioDevices::InputStream {
public:
    PulseStream(PulseAudioDevices::Impl* d, AudioDeviceInfo device, PulseAudioDevices::Samples samples,
        PulseAudioDevices::Lost lost)
        : m_d(d)
        , m_device(std::move(device))
        , m_samples(std::move(samples))
        , m_lost(std::move(lost))
    {
    }
    ~PulseStream() override
    {
        PulseLoopLock lock(m_d->loop);
        close();
    }
    AudioDeviceInfo device() const override { return m_device; }
    int rate() const override { return m_spec.rate; }
    int channels() const override { return m_spec.channels; }

    // With the loop locked: connects and waits until the stream runs or fails.
    bool open(pa_context* c, QString* why)
    {
        m_spec = {PA_SAMPLE_FLOAT32NE, uint32_t(m_device.rate > 0 ? m_device.rate : 48000),
            uint8_t(m_device.channels >= 2 ? 2 : 1)};
        m_stream = pa_stream_new(c, "Meeting microphone", &m_spec, nullptr);
        if (!m_stream) {
            *why = QString::fromUtf8(pa_strerror(pa_context_errno(c)));
            return false;
        }
        pa_stream_set_state_callback(m_stream, &PulseStream::onState, this);
        pa_stream_set_read_callback(m_stream, &PulseStream::onRead, this);
        pa_buffer_attr attr;
        attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(20 * 1000, &m_spec));
        const QByteArray name = m_device.name.toUtf8();
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, name.constData(), &attr, flags) < 0) {
            *why = QString::fromUtf8(pa_strerror(pa_context_errno(c)));
            close();
            return false;
        }
        for (;;) {
            const auto state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY) {
                m_running = true;
                return true;
            }
            if (!PA_STREAM_IS_GOOD(state)) {
                *why = QString::fromUtf8(pa_strerror(pa_context_errno(c)));
                close();
                return false;
            }
            pa_threaded_mainloop_wait(m_d->loop);
        }
    }

private:
    void close()
    {
        if (!m_stream)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    static void onState(pa_stream* s, void* userdata)
    {
        auto* self = static_cast<PulseStream*>(userdata);
        pa_threaded_mainloop_signal(self->m_d->loop, 0);
        if (self->m_running && !PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
            self->m_running = false;
            if (self->m_lost)
                self->m_lost(QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(s)))));
        }
    }

    static void onRead(pa_stream* s, size_t, void* userdata)
    {
        auto* self = static_cast<PulseStream*>(userdata);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                break;
            const size_t count = bytes / sizeof(float);
            if (data) {
                self->m_samples(
                    {static_cast<const float*>(data), count}, int(self->m_spec.rate), self->m_spec.channels);
            } else {
                // A hole: silence of the same length keeps the lane's clock in step.
                self->m_hole.assign(count, 0.0f);
                self->m_samples(self->m_hole, int(self->m_spec.rate), self->m_spec.channels);
            }
            pa_stream_drop(s);
        }
    }

    PulseAudioDevices::Impl* m_d;
    AudioDeviceInfo m_device;
    PulseAudioDevices::Samples m_samples;
    PulseAudioDevices::Lost m_lost;
    pa_sample_spec m_spec {};
    pa_stream* m_stream = nullptr;
    bool m_running = false;
    std::vector<float> m_hole;
};

std::unique_ptr<PulseAudioDevices::InputStream> PulseAudioDevices::openInput(
    uint32_t index, Samples samples, Lost lost, QString* why)
{
    QString ignored;
    if (!why)
        why = &ignored;
    // Without a server every device is missing: the reason is the server.
    {
        PulseLoopLock lock(d->loop);
        if (!d->ready()) {
            *why = QStringLiteral("no audio server");
            return nullptr;
        }
    }
    const auto device = index == 0 ? defaultSource() : source(index);
    if (!device) {
        *why = index == 0 ? QStringLiteral("no input device") : QStringLiteral("no input device %1").arg(index);
        return nullptr;
    }
    PulseLoopLock lock(d->loop);
    pa_context* c = d->ready();
    if (!c) {
        *why = QStringLiteral("no audio server");
        return nullptr;
    }
    auto stream = std::make_unique<PulseStream>(d.get(), *device, std::move(samples), std::move(lost));
    if (!stream->open(c, why))
        return nullptr;
    return stream;
}

} // namespace tollvane
