#include "platform/audio/PulseMicrophoneCapture.h"

#include "platform/audio/StreamResampler.h"

#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pulse/pulseaudio.h>

namespace tollvane {

namespace {

QString pulseReason(pa_context* context)
{
    return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN));
}

// Holds the loop's lock for one scope; callbacks of the loop run with it held already.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop)
        : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

} // namespace

// Every member below `loop` is read and written with the loop locked: from the loop's callbacks, or from this
// object's thread inside a LoopLock. `recording` and `rate` are atomics because isRecording() and deviceRate()
// read them without the lock.
struct PulseMicrophoneCapture::Impl {
    static constexpr int kFragmentMs = 10;
    struct Waiter {
        std::function<void(pa_context*)> ready;
        std::function<void(const MicrophoneError&)> failed;
    };
    struct SourceQuery {
        Impl* d;
        quint64 generation;
        QString requested;
        bool found = false;
    };
    struct ListQuery {
        Impl* d;
        DevicesHandler done;
        QString defaultSource;
        QList<AudioInputDevice> devices;
    };

    PulseMicrophoneCapture* q;
    QByteArray server;
    pa_threaded_mainloop* loop = nullptr;

    pa_context* context = nullptr;
    std::vector<Waiter> waiters;
    // Queries whose answers are still due. The server may go away before it answers; they are freed with the
    // connection then (a pending device list is answered with "no audio server").
    std::vector<std::unique_ptr<SourceQuery>> sourceQueries;
    std::vector<std::unique_ptr<ListQuery>> listQueries;
    QString defaultSource;
    bool defaultSourceKnown = false;

    pa_stream* stream = nullptr;
    quint64 generation = 0; // bumped by every start and stop, so answers for an older capture are dropped
    StartHandler startDone;
    std::unique_ptr<StreamResampler> resampler;
    std::vector<float> converted; // 16 kHz samples not yet making up a whole buffer
    std::vector<float> scratch;

    std::atomic<bool> recording {false};
    std::atomic<int> rate {0};

    // Counts the fragments read, so a stop can wait for the one the server was filling (guarded by drainMutex).
    std::mutex drainMutex;
    std::condition_variable fragmentRead;
    quint64 fragmentsRead = 0;

    void post(std::function<void()> work) { QMetaObject::invokeMethod(q, std::move(work), Qt::QueuedConnection); }

    static MicrophoneError noServer(const QString& why)
    {
        return {MicrophoneFailure::noServer, QStringLiteral("no audio server (%1)").arg(why)};
    }

    // Connection ------------------------------------------------------------------------------------------

    void ensureContext()
    {
        if (context) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED)
                return;
            dropContext();
        }
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tollvane");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Tollvane", props);
        pa_proplist_free(props);
        pa_context_set_state_callback(context, &Impl::onContextState, this);
        pa_context_set_subscribe_callback(context, &Impl::onSubscribe, this);
        // No autospawn: starting a server of our own would hide a missing one behind a silent microphone.
        pa_context_connect(context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    }

    template<typename T> static void forget(std::vector<std::unique_ptr<T>>& queries, T* query)
    {
        std::erase_if(queries, [query](const std::unique_ptr<T>& q) { return q.get() == query; });
    }

    void failListQueries(const MicrophoneError& error)
    {
        for (auto& query : listQueries)
            post([done = std::move(query->done), error] {
                done(Result<QList<AudioInputDevice>, MicrophoneError>::failure(error));
            });
        listQueries.clear();
    }

    void dropContext()
    {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        defaultSourceKnown = false;
        sourceQueries.clear();
        failListQueries(noServer(QStringLiteral("disconnected")));
    }

    void whenReady(Waiter waiter)
    {
        ensureContext();
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            waiter.ready(context);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: // the connect failed at once (no server to be found)
            waiter.failed(noServer(pulseReason(context)));
            break;
        default:
            waiters.push_back(std::move(waiter));
        }
    }

    static void onContextState(pa_context* c, void* userdata)
    {
        auto* d = static_cast<Impl*>(userdata);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            pa_operation_unref(pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr));
            pa_operation_unref(pa_context_get_server_info(c, &Impl::onServerInfo, d));
            auto ready = std::move(d->waiters);
            d->waiters.clear();
            for (auto& w : ready)
                w.ready(c);
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            const QString why = pulseReason(c);
            auto failed = std::move(d->waiters);
            d->waiters.clear();
            for (auto& w : failed)
                w.failed(noServer(why));
            d->failListQueries(noServer(why));
            if (d->startDone)
                d->finishStart(d->generation, noServer(why));
            else if (d->stream)
                d->endCapture(
                    {MicrophoneFailure::deviceLost, QStringLiteral("the audio server went away (%1)").arg(why)});
            break;
        }
        default:
            break;
        }
    }

    static void onSubscribe(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* userdata)
    {
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
            pa_operation_unref(pa_context_get_server_info(c, &Impl::onServerInfo, userdata));
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* d = static_cast<Impl*>(userdata);
        if (!info)
            return;
        const QString name = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        const bool changed = d->defaultSourceKnown && name != d->defaultSource;
        d->defaultSource = name;
        d->defaultSourceKnown = true;
        if (changed)
            d->post([q = d->q, name] { emit q->defaultInputChanged(name); });
    }

    // Capture ---------------------------------------------------------------------------------------------

    void finishStart(quint64 gen, std::optional<MicrophoneError> error)
    {
        if (gen != generation || !startDone)
            return;
        auto done = std::move(startDone);
        startDone = nullptr;
        if (error)
            closeStream();
        else
            recording = true;
        post([done = std::move(done), error] { done(error); });
    }

    void openSource(pa_context* c, quint64 gen, const QString& requested)
    {
        const QByteArray name = requested.isEmpty() ? QByteArrayLiteral("@DEFAULT_SOURCE@") : requested.toUtf8();
        auto* query = sourceQueries.emplace_back(new SourceQuery {this, gen, requested}).get();
        pa_operation* op = pa_context_get_source_info_by_name(c, name.constData(), &Impl::onSourceInfo, query);
        if (!op) {
            forget(sourceQueries, query);
            finishStart(gen, noServer(pulseReason(c)));
            return;
        }
        pa_operation_unref(op);
    }

    static MicrophoneError noDevice(const QString& requested)
    {
        return {MicrophoneFailure::noMicrophone,
            requested.isEmpty() ? QStringLiteral("no input device")
                                : QStringLiteral("no input device named \"%1\"").arg(requested)};
    }

    static void onSourceInfo(pa_context* c, const pa_source_info* info, int eol, void* userdata)
    {
        auto* query = static_cast<SourceQuery*>(userdata);
        Impl* d = query->d;
        if (eol != 0) { // end of the list, or an error such as "no such entity"
            if (!query->found)
                d->finishStart(query->generation, noDevice(query->requested));
            forget(d->sourceQueries, query);
            return;
        }
        query->found = true;
        if (query->generation != d->generation)
            return;
        // With no microphone plugged in, the server's default input falls back to the monitor of an output.
        if (query->requested.isEmpty() && info->monitor_of_sink != PA_INVALID_INDEX) {
            d->finishStart(query->generation,
                MicrophoneError {MicrophoneFailure::noMicrophone,
                    QStringLiteral("no input device (the default input is the monitor of an output)")});
            return;
        }
        d->createStream(c, info, query->generation);
    }

    void createStream(pa_context* c, const pa_source_info* info, quint64 gen)
    {
        // Mono float at the device's own rate: the server only mixes down, and the rate change is ours.
        const pa_sample_spec spec {PA_SAMPLE_FLOAT32NE, info->sample_spec.rate, 1};
        rate = int(spec.rate);
        resampler = std::make_unique<StreamResampler>(int(spec.rate), kSampleRate);
        converted.clear();
        stream = pa_stream_new(c, "Microphone", &spec, nullptr);
        if (!stream) {
            finishStart(gen, MicrophoneError {MicrophoneFailure::noMicrophone, pulseReason(c)});
            return;
        }
        pa_stream_set_state_callback(stream, &Impl::onStreamState, this);
        pa_stream_set_read_callback(stream, &Impl::onRead, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        // Small fragments: what the server still holds when the capture stops is at most one of them.
        attr.fragsize = uint32_t(pa_usec_to_bytes(kFragmentMs * 1000, &spec));
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, info->name, &attr, flags) < 0)
            finishStart(gen,
                MicrophoneError {MicrophoneFailure::noMicrophone,
                    QStringLiteral("the input device could not be opened (%1)").arg(pulseReason(c))});
    }

    static void onStreamState(pa_stream* s, void* userdata)
    {
        auto* d = static_cast<Impl*>(userdata);
        if (s != d->stream)
            return;
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY:
            d->finishStart(d->generation, std::nullopt);
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: {
            const QString why = pulseReason(pa_stream_get_context(s));
            if (d->startDone)
                d->finishStart(d->generation,
                    MicrophoneError {MicrophoneFailure::noMicrophone,
                        QStringLiteral("the input device could not be opened (%1)").arg(why)});
            else
                d->endCapture(
                    {MicrophoneFailure::deviceLost, QStringLiteral("the input device went away (%1)").arg(why)});
            break;
        }
        default:
            break;
        }
    }

    static void onRead(pa_stream* s, size_t, void* userdata)
    {
        static_cast<Impl*>(userdata)->readAvailable(s);
    }

    void readAvailable(pa_stream* s)
    {
        Impl* d = this;
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                break;
            const size_t frames = bytes / sizeof(float);
            if (data) {
                d->resampler->process({static_cast<const float*>(data), frames}, d->converted);
            } else {
                // A hole (overrun): silence of the same length keeps sample indices in step with the clock.
                d->scratch.assign(frames, 0.0f);
                d->resampler->process(d->scratch, d->converted);
            }
            pa_stream_drop(s);
        }
        d->deliverBuffers(false);
        {
            std::lock_guard lock(drainMutex);
            ++fragmentsRead;
        }
        fragmentRead.notify_all();
    }

    void deliverBuffers(bool includePartial)
    {
        size_t at = 0;
        while (converted.size() - at >= size_t(kBufferSamples)) {
            q->processBuffer({converted.data() + at, size_t(kBufferSamples)});
            at += kBufferSamples;
        }
        if (includePartial && at < converted.size()) {
            q->processBuffer({converted.data() + at, converted.size() - at});
            at = converted.size();
        }
        converted.erase(converted.begin(), converted.begin() + qsizetype(at));
    }

    // Ends the stream and keeps every sample: the resampler's tail and the last partial buffer included.
    void closeStream()
    {
        if (!stream)
            return;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
        if (resampler)
            resampler->flush(converted);
        deliverBuffers(true);
        recording = false;
    }

    // Device list: the server's default input first, then every source that is not an output's monitor.
    void listDevices(pa_context* c, DevicesHandler done)
    {
        auto* query = listQueries.emplace_back(new ListQuery {this, std::move(done), {}, {}}).get();
        pa_operation_unref(pa_context_get_server_info(c, &Impl::onListServerInfo, query));
    }

    static void onListServerInfo(pa_context* c, const pa_server_info* info, void* userdata)
    {
        auto* query = static_cast<ListQuery*>(userdata);
        if (info && info->default_source_name)
            query->defaultSource = QString::fromUtf8(info->default_source_name);
        pa_operation_unref(pa_context_get_source_info_list(c, &Impl::onListSource, query));
    }

    static void onListSource(pa_context* c, const pa_source_info* source, int eol, void* userdata)
    {
        auto* query = static_cast<ListQuery*>(userdata);
        if (eol == 0) {
            if (source->monitor_of_sink == PA_INVALID_INDEX) {
                const QString id = QString::fromUtf8(source->name);
                query->devices.append({id, QString::fromUtf8(source->description), int(source->sample_spec.rate),
                    int(source->sample_spec.channels), id == query->defaultSource});
            }
            return;
        }
        using R = Result<QList<AudioInputDevice>, MicrophoneError>;
        auto result = eol > 0 ? R::ok(query->devices) : R::failure(noServer(pulseReason(c)));
        query->d->post([done = std::move(query->done), result] { done(result); });
        forget(query->d->listQueries, query);
    }

    void endCapture(const MicrophoneError& error)
    {
        closeStream();
        q->setLastError(error);
        post([q = q, error] { emit q->captureFailed(error); });
    }
};

PulseMicrophoneCapture::PulseMicrophoneCapture(const QString& server, QObject* parent)
    : MicrophoneCapture(parent)
    , d(std::make_unique<Impl>())
{
    d->q = this;
    d->server = server.toUtf8();
    d->loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(d->loop, "tollvane-pulse");
    pa_threaded_mainloop_start(d->loop);
    LoopLock lock(d->loop);
    d->ensureContext();
}

PulseMicrophoneCapture::~PulseMicrophoneCapture()
{
    {
        LoopLock lock(d->loop);
        ++d->generation;
        d->startDone = nullptr;
        d->closeStream();
        d->waiters.clear();
        if (d->context)
            d->dropContext();
    }
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
}

void PulseMicrophoneCapture::startRecording(const QString& deviceId, StartHandler done)
{
    stopRecording();
    clearRecording();
    LoopLock lock(d->loop);
    const quint64 gen = ++d->generation;
    d->startDone = std::move(done);
    d->whenReady({[this, gen, deviceId](pa_context* c) {
                      if (gen == d->generation)
                          d->openSource(c, gen, deviceId);
                  },
        [this, gen](const MicrophoneError& error) { d->finishStart(gen, error); }});
}

void PulseMicrophoneCapture::stopRecording()
{
    bool wasRecording = false;
    quint64 readBefore = 0;
    {
        LoopLock lock(d->loop);
        wasRecording = d->stream && d->recording;
        std::lock_guard drain(d->drainMutex);
        readBefore = d->fragmentsRead;
    }
    if (wasRecording) {
        // Drain: the fragment the server was filling when the key came up is on its way; wait until it has been
        // read (a fragment's time at most, with room for a late one) and keep it.
        {
            std::unique_lock drain(d->drainMutex);
            d->fragmentRead.wait_for(drain, std::chrono::milliseconds(2 * Impl::kFragmentMs + 10),
                [&] { return d->fragmentsRead > readBefore; });
        }
        LoopLock lock(d->loop);
        if (d->stream && d->recording)
            d->readAvailable(d->stream);
    }
    LoopLock lock(d->loop);
    ++d->generation;
    d->startDone = nullptr; // a start still waiting for the server is abandoned without an answer
    d->closeStream();
}

bool PulseMicrophoneCapture::isRecording() const
{
    return d->recording;
}

int PulseMicrophoneCapture::deviceRate() const
{
    return d->rate;
}

void PulseMicrophoneCapture::listInputDevices(DevicesHandler done)
{
    LoopLock lock(d->loop);
    auto shared = std::make_shared<DevicesHandler>(std::move(done));
    d->whenReady({[this, shared](pa_context* c) { d->listDevices(c, std::move(*shared)); },
        [this, shared](const MicrophoneError& error) {
            d->post([done = std::move(*shared), error] {
                done(Result<QList<AudioInputDevice>, MicrophoneError>::failure(error));
            });
        }});
}

} // namespace tollvane
