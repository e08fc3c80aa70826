#include "platform/audio/PulseSystemAudioCapture.h"

#include "platform/audio/AudioAppIds.h"
#include "platform/audio/PulseContext.h"
#include "platform/audio/PulseLoopLock.h"

#include <QHash>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <thread>
#include <unistd.h>

namespace tollvane {

namespace {

constexpr int kRate = 16000;
constexpr size_t kMaxSkew = 3200; // 200 ms: a stream this far ahead no longer waits for the others
constexpr auto kRetry = std::chrono::seconds(2);
// While nothing plays the lane is kept to the clock in silence, to within this much of it: what a stream delivers
// is about this late already.
constexpr size_t kLate = 1600; // 100 ms
constexpr auto kClockTick = std::chrono::milliseconds(100);
// A live stream that delivered within this long is flowing: what it owes the clock is late, not missing, and
// silence put in its place would push all that follows later (the echo's lag jumps, the words are cut).
constexpr auto kStalled = std::chrono::seconds(1);

using Client = AudioProcessList::Client;

struct SinkInput {
    uint32_t index = 0;
    uint32_t sink = 0;
    Client client;
};

struct Snapshot {
    std::vector<SinkInput> sinkInputs;
    std::vector<AudioProcessList::Recording> sourceOutputs;
    QHash<uint32_t, QByteArray> sinkMonitors; // sink index -> its monitor source's name
    QHash<QByteArray, uint32_t> sinkIndexByName;
    std::vector<uint32_t> monitorSources;
    QByteArray defaultSink;
    bool ok = false;
};

} // namespace

// Everything below `loop` is used with the loop locked. The follower thread does the blocking work the loop's
// callbacks may not (queries, rebuilds, retries); it takes its jobs from `jobs` under `jobMutex`.
struct PulseSystemAudioCapture::Impl {
    struct Stream {
        Impl* d = nullptr;
        pa_stream* stream = nullptr;
        std::optional<uint32_t> sinkInput; // none: the default sink's monitor
        std::vector<float> pending;
        bool ready = false;
        bool dead = false;
    };
    enum class Job { sinkInputAdded, serverChanged, clockTick, quit };

    Options options;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    Samples samples;
    bool started = false;
    bool needsRebuild = false;
    std::optional<std::chrono::steady_clock::time_point> lastRebuildAt;
    QByteArray anchoredSink;
    TapScopePolicy::TapScope scope;
    std::vector<TapScopePolicy::AudioProcess> processes;
    std::vector<std::unique_ptr<Stream>> streams;
    std::vector<float> mixed;
    // The lane keeps time with the microphone: sample n is heard n / 16000 s after the start, also across the
    // stretches where no stream plays (before the call starts playing, between two streams).
    std::chrono::steady_clock::time_point clockStart;
    size_t delivered = 0;
    std::chrono::steady_clock::time_point lastStreamData;

    std::mutex jobMutex;
    std::condition_variable jobWake;
    std::deque<std::pair<Job, uint32_t>> jobs;
    std::optional<std::chrono::steady_clock::time_point> retryAt;
    std::thread follower;

    void log(const QString& line) const
    {
        if (options.log)
            options.log(line);
    }

    void post(Job job, uint32_t index = 0)
    {
        {
            std::lock_guard lock(jobMutex);
            jobs.emplace_back(job, index);
        }
        jobWake.notify_one();
    }

    PulseContext::Spec spec()
    {
        return {options.server.toUtf8(), "Tollvane system audio", &Impl::onContextState, &Impl::onEvent, this};
    }

    // With the loop locked: a ready context, connecting when needed; null when no server answers.
    pa_context* ready() { return PulseContext::ready(loop, context, spec()); }
    void dropContext() { PulseContext::drop(context); }

    static void onContextState(pa_context* c, void* userdata)
    {
        auto* d = static_cast<Impl*>(userdata);
        if (pa_context_get_state(c) == PA_CONTEXT_READY) {
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER);
            pa_operation_unref(pa_context_subscribe(c, mask, nullptr, nullptr));
        }
        pa_threaded_mainloop_signal(d->loop, 0);
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* userdata)
    {
        auto* d = static_cast<Impl*>(userdata);
        if (!d->started)
            return;
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && kind == PA_SUBSCRIPTION_EVENT_NEW)
            d->post(Job::sinkInputAdded, index);
        else if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
            d->post(Job::serverChanged);
    }

    template<typename Start> void await(Start start) { PulseContext::await(loop, context, spec(), start); }

    struct Query {
        Impl* d;
        Snapshot* s;
    };

    // With the loop locked, outside its callbacks.
    Snapshot snapshot()
    {
        Snapshot s;
        if (!ready())
            return s;
        Query q {this, &s};
        await([&](pa_context* c) {
            return pa_context_get_server_info(
                c,
                [](pa_context*, const pa_server_info* info, void* userdata) {
                    auto* q = static_cast<Query*>(userdata);
                    if (info && info->default_sink_name)
                        q->s->defaultSink = info->default_sink_name;
                    pa_threaded_mainloop_signal(q->d->loop, 0);
                },
                &q);
        });
        await([&](pa_context* c) {
            return pa_context_get_sink_info_list(
                c,
                [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                    auto* q = static_cast<Query*>(userdata);
                    if (eol == 0 && info) {
                        q->s->sinkMonitors.insert(info->index, info->monitor_source_name);
                        q->s->sinkIndexByName.insert(info->name, info->index);
                    }
                    if (eol != 0)
                        pa_threaded_mainloop_signal(q->d->loop, 0);
                },
                &q);
        });
        await([&](pa_context* c) {
            return pa_context_get_source_info_list(
                c,
                [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                    auto* q = static_cast<Query*>(userdata);
                    if (eol == 0 && info && info->monitor_of_sink != PA_INVALID_INDEX)
                        q->s->monitorSources.push_back(info->index);
                    if (eol != 0)
                        pa_threaded_mainloop_signal(q->d->loop, 0);
                },
                &q);
        });
        await([&](pa_context* c) {
            return pa_context_get_sink_input_info_list(
                c,
                [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
                    auto* q = static_cast<Query*>(userdata);
                    if (eol == 0 && info)
                        q->s->sinkInputs.push_back({info->index, info->sink, PulseContext::clientOf(info->proplist)});
                    if (eol != 0)
                        pa_threaded_mainloop_signal(q->d->loop, 0);
                },
                &q);
        });
        await([&](pa_context* c) {
            return pa_context_get_source_output_info_list(
                c,
                [](pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
                    auto* q = static_cast<Query*>(userdata);
                    if (eol == 0 && info)
                        q->s->sourceOutputs.push_back({info->source, PulseContext::clientOf(info->proplist)});
                    if (eol != 0)
                        pa_threaded_mainloop_signal(q->d->loop, 0);
                },
                &q);
        });
        s.ok = pa_context_get_state(context) == PA_CONTEXT_READY;
        return s;
    }

    // One record per process id, in the server's order; recording a monitor is no input capture.
    static std::vector<TapScopePolicy::AudioProcess> records(const Snapshot& s)
    {
        std::vector<Client> playing;
        for (const auto& input : s.sinkInputs)
            playing.push_back(input.client);
        return AudioProcessList::from(playing, s.sourceOutputs, s.monitorSources).processes;
    }

    static bool contains(const std::vector<uint32_t>& ids, uint32_t id)
    {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    // Whether a sink input belongs to what the current scope hears.
    bool heard(const SinkInput& input, uint32_t defaultSinkIndex) const
    {
        if (input.client.pid == uint32_t(getpid()))
            return false;
        if (const auto* include = std::get_if<TapScopePolicy::Include>(&scope))
            return contains(include->ids, input.client.pid);
        return input.sink == defaultSinkIndex
            && !contains(std::get<TapScopePolicy::GlobalExclude>(scope).ids, input.client.pid);
    }

    // With the loop locked: opens one record stream and waits until it runs; false when it fails (it is
    // released then).
    bool open(const QByteArray& monitorSource, std::optional<uint32_t> sinkInput, QString* why)
    {
        pa_sample_spec spec {PA_SAMPLE_FLOAT32LE, kRate, 1};
        auto entry = std::make_unique<Stream>();
        entry->d = this;
        entry->sinkInput = sinkInput;
        entry->stream = pa_stream_new(context, "Tollvane meeting system audio", &spec, nullptr);
        if (!entry->stream) {
            *why = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
            return false;
        }
        if (sinkInput)
            pa_stream_set_monitor_stream(entry->stream, *sinkInput);
        pa_stream_set_state_callback(entry->stream, &Impl::onStreamState, entry.get());
        pa_stream_set_read_callback(entry->stream, &Impl::onRead, entry.get());
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(20 * 1000, &spec));
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        Stream* raw = entry.get();
        streams.push_back(std::move(entry));
        if (pa_stream_connect_record(raw->stream, monitorSource.constData(), &attr, flags) < 0) {
            *why = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
            release(raw);
            return false;
        }
        for (;;) {
            const auto state = pa_stream_get_state(raw->stream);
            if (state == PA_STREAM_READY)
                return true;
            if (!PA_STREAM_IS_GOOD(state)) {
                *why = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
                release(raw);
                return false;
            }
            pa_threaded_mainloop_wait(loop);
        }
    }

    void release(Stream* entry)
    {
        pa_stream_set_state_callback(entry->stream, nullptr, nullptr);
        pa_stream_set_read_callback(entry->stream, nullptr, nullptr);
        pa_stream_disconnect(entry->stream);
        pa_stream_unref(entry->stream);
        streams.erase(std::find_if(streams.begin(), streams.end(), [&](const auto& s) { return s.get() == entry; }));
    }

    void releaseAll()
    {
        while (!streams.empty())
            release(streams.back().get());
        mixed.clear();
    }

    static void onStreamState(pa_stream* stream, void* userdata)
    {
        auto* entry = static_cast<Stream*>(userdata);
        const auto state = pa_stream_get_state(stream);
        entry->ready = state == PA_STREAM_READY;
        // A sink input that ends takes its monitor stream with it; the mix goes on without it.
        entry->dead = state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
        if (entry->dead)
            entry->d->mix();
        pa_threaded_mainloop_signal(entry->d->loop, 0);
    }

    static void onRead(pa_stream* stream, size_t, void* userdata)
    {
        auto* entry = static_cast<Stream*>(userdata);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                break;
            const size_t frames = bytes / sizeof(float);
            if (data) {
                const auto* f = static_cast<const float*>(data);
                entry->pending.insert(entry->pending.end(), f, f + frames);
            } else {
                entry->pending.insert(entry->pending.end(), frames, 0.0f); // a hole
            }
            pa_stream_drop(stream);
            entry->d->lastStreamData = std::chrono::steady_clock::now();
        }
        entry->d->mix();
    }

    // Sums the live streams sample by sample. A stream that delivers nothing (a paused player) holds the others
    // back for at most 200 ms, then counts as silence.
    void mix()
    {
        std::vector<Stream*> live;
        for (const auto& s : streams)
            if (!s->dead)
                live.push_back(s.get());
        if (live.empty() || !samples)
            return;
        size_t least = SIZE_MAX;
        size_t most = 0;
        for (auto* s : live) {
            least = std::min(least, s->pending.size());
            most = std::max(most, s->pending.size());
        }
        const size_t count = most > kMaxSkew ? most : least;
        if (count == 0)
            return;
        mixed.assign(count, 0.0f);
        for (auto* s : live) {
            const size_t n = std::min(count, s->pending.size());
            for (size_t i = 0; i < n; ++i)
                mixed[i] += s->pending[i];
            s->pending.erase(s->pending.begin(), s->pending.begin() + long(n));
        }
        if (live.size() > 1)
            for (float& v : mixed)
                v = std::clamp(v, -1.0f, 1.0f);
        padToClock(mixed.size());
        deliver(mixed);
    }

    void deliver(const std::vector<float>& block)
    {
        samples(block);
        delivered += block.size();
    }

    // With the loop locked: silence for the time no stream covered, when the lane has fallen behind the clock by
    // more than a stream's own skew and no live stream is flowing; `coming` samples are about to follow it.
    void padToClock(size_t coming)
    {
        if (!started || !samples)
            return;
        const bool flowing = std::chrono::steady_clock::now() - lastStreamData < kStalled
            && std::any_of(streams.begin(), streams.end(), [](const auto& s) { return !s->dead; });
        if (flowing)
            return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart).count();
        const size_t expected = size_t(seconds * kRate);
        const size_t covered = delivered + coming;
        if (expected <= covered + kMaxSkew)
            return;
        deliver(std::vector<float>(expected - kLate - covered, 0.0f));
    }

    // With the loop locked: the streams for the current server state. An error text, with everything released.
    std::optional<QString> build()
    {
        const Snapshot s = snapshot();
        if (!s.ok)
            return QStringLiteral("no audio server");
        processes = records(s);
        scope = TapScopePolicy::scope(processes, options.ownBundleID, options.ownAppBundleRoot);
        const QString fields = TapScopePolicy::logFields(scope, processes);
        if (const auto* include = std::get_if<TapScopePolicy::Include>(&scope)) {
            const QStringList seeds
                = TapScopePolicy::meetingAppSeeds(processes, options.ownBundleID, options.ownAppBundleRoot);
            log(QStringLiteral("meeting: system-audio tap scope=include processes=%1 families=%2 %3")
                    .arg(include->ids.size())
                    .arg(seeds.join(QLatin1Char(',')), fields));
        } else {
            log(QStringLiteral("meeting: system-audio tap scope=global-exclude media=%1 %2")
                    .arg(std::get<TapScopePolicy::GlobalExclude>(scope).ids.size())
                    .arg(fields));
        }
        anchoredSink = s.defaultSink;
        if (anchoredSink.isEmpty())
            log(QStringLiteral("meeting: no default output device found, aggregate tap left unanchored"));
        const uint32_t defaultIndex = s.sinkIndexByName.value(s.defaultSink, PA_INVALID_INDEX);
        QString why;
        const auto* global = std::get_if<TapScopePolicy::GlobalExclude>(&scope);
        if (global && global->ids.empty()) {
            if (!s.sinkMonitors.contains(defaultIndex))
                return QStringLiteral("no default output device");
            if (!open(s.sinkMonitors.value(defaultIndex), std::nullopt, &why)) {
                releaseAll();
                return why;
            }
        } else {
            for (const auto& input : s.sinkInputs) {
                if (!heard(input, defaultIndex))
                    continue;
                if (!open(s.sinkMonitors.value(input.sink), input.index, &why)) {
                    releaseAll();
                    return why;
                }
            }
        }
        log(QStringLiteral("meeting: system-audio tap streams=%1 anchored=%2")
                .arg(streams.size())
                .arg(anchoredSink.isEmpty() ? QStringLiteral("none") : QString::fromUtf8(anchoredSink)));
        return std::nullopt;
    }

    // On the follower thread, with the loop locked.
    void followSinkInput(uint32_t index)
    {
        if (!started || needsRebuild)
            return;
        if (std::any_of(streams.begin(), streams.end(), [&](const auto& s) { return s->sinkInput == index; }))
            return;
        const auto* global = std::get_if<TapScopePolicy::GlobalExclude>(&scope);
        if (global && global->ids.empty())
            return; // the sink's monitor hears it already
        const Snapshot s = snapshot();
        const auto found
            = std::find_if(s.sinkInputs.begin(), s.sinkInputs.end(), [&](const auto& i) { return i.index == index; });
        if (found == s.sinkInputs.end())
            return;
        // A new process of a family already heard joins it: the scope is decided again over the first records
        // and this one, without it capturing input.
        if (found->client.pid != 0 && std::none_of(processes.begin(), processes.end(), [&](const auto& p) {
                return p.objectID == found->client.pid;
            })) {
            TapScopePolicy::AudioProcess added;
            added.objectID = found->client.pid;
            if (!found->client.bundleID.isEmpty())
                added.bundleID = found->client.bundleID;
            added.appBundleRoot = TapScopePolicy::appBundleRoot(found->client.executable);
            processes.push_back(added);
            if (std::holds_alternative<TapScopePolicy::Include>(scope))
                scope = TapScopePolicy::scope(processes, options.ownBundleID, options.ownAppBundleRoot);
            else if (AudioAppIds::matches(added.bundleID, AudioAppIds::mediaPlayers()))
                std::get<TapScopePolicy::GlobalExclude>(scope).ids.push_back(added.objectID);
        }
        if (!heard(*found, s.sinkIndexByName.value(s.defaultSink, PA_INVALID_INDEX)))
            return;
        QString why;
        if (open(s.sinkMonitors.value(found->sink), index, &why))
            log(QStringLiteral("meeting: system-audio tap follows new stream %1 of %2")
                    .arg(index)
                    .arg(found->client.bundleID.isEmpty() ? QStringLiteral("?") : found->client.bundleID));
    }

    // On the follower thread, with the loop locked.
    void attemptRebuild(bool isRetry)
    {
        if (!started || (isRetry && !needsRebuild))
            return;
        lastRebuildAt = std::chrono::steady_clock::now();
        releaseAll();
        if (const auto error = build()) {
            releaseAll();
            needsRebuild = true;
            if (options.report) {
                if (isRetry)
                    options.report(QStringLiteral("system_tap_rebuild_retry_failed"),
                        QStringLiteral("meeting: system-audio tap rebuild retry failed (%1)").arg(*error));
                else
                    options.report(QStringLiteral("system_tap_rebuild_failed"),
                        QStringLiteral("meeting: system-audio tap rebuild after output-device change failed, will "
                                       "retry (%1)")
                            .arg(*error));
            }
            std::lock_guard lock(jobMutex);
            retryAt = std::chrono::steady_clock::now() + kRetry;
            return;
        }
        if (needsRebuild) {
            needsRebuild = false;
            std::lock_guard lock(jobMutex);
            retryAt.reset();
            log(QStringLiteral("meeting: system-audio tap rebuild retry succeeded"));
        } else {
            log(QStringLiteral("meeting: system-audio tap rebuilt for new output device"));
        }
    }

    void handleServerChange()
    {
        if (!started)
            return;
        const Snapshot s = snapshot();
        if (!s.ok || s.defaultSink == anchoredSink)
            return;
        if (lastRebuildAt && std::chrono::steady_clock::now() - *lastRebuildAt < std::chrono::seconds(1))
            return;
        log(QStringLiteral("meeting: default output changed (%1 -> %2), rebuilding system-audio tap")
                .arg(anchoredSink.isEmpty() ? QStringLiteral("none") : QString::fromUtf8(anchoredSink),
                    s.defaultSink.isEmpty() ? QStringLiteral("none") : QString::fromUtf8(s.defaultSink)));
        attemptRebuild(false);
    }

    void runFollower()
    {
        for (;;) {
            std::pair<Job, uint32_t> job {Job::quit, 0};
            bool retryDue = false;
            {
                std::unique_lock lock(jobMutex);
                const auto due = [&] { return retryAt && std::chrono::steady_clock::now() >= *retryAt; };
                // Every 100 ms the clock may want silence on the lane.
                const auto tick = std::chrono::steady_clock::now() + kClockTick;
                jobWake.wait_until(
                    lock, retryAt ? std::min(*retryAt, tick) : tick, [&] { return !jobs.empty() || due(); });
                if (!jobs.empty()) {
                    job = jobs.front();
                    jobs.pop_front();
                } else if (due()) {
                    retryAt.reset();
                    retryDue = true;
                } else {
                    job.first = Job::clockTick;
                }
            }
            if (!retryDue && job.first == Job::quit)
                return;
            PulseLoopLock lock(loop);
            if (job.first == Job::clockTick)
                padToClock(0);
            else if (retryDue)
                attemptRebuild(true);
            else if (job.first == Job::sinkInputAdded)
                followSinkInput(job.second);
            else
                handleServerChange();
        }
    }
};

PulseSystemAudioCapture::PulseSystemAudioCapture(Options options)
    : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    d->loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(d->loop, "tollvane-sysaudio");
    pa_threaded_mainloop_start(d->loop);
    d->follower = std::thread([this] { d->runFollower(); });
}

PulseSystemAudioCapture::~PulseSystemAudioCapture()
{
    stop();
    d->post(Impl::Job::quit);
    d->follower.join();
    {
        PulseLoopLock lock(d->loop);
        if (d->context)
            d->dropContext();
    }
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
}

std::optional<QString> PulseSystemAudioCapture::start(Samples samples)
{
    PulseLoopLock lock(d->loop);
    if (d->started)
        return std::nullopt;
    d->samples = std::move(samples);
    d->clockStart = std::chrono::steady_clock::now();
    d->delivered = 0;
    if (auto error = d->build()) {
        // A failed start leaves no stream registered with the server.
        d->releaseAll();
        d->samples = nullptr;
        return error;
    }
    d->started = true;
    return std::nullopt;
}

void PulseSystemAudioCapture::stop()
{
    PulseLoopLock lock(d->loop);
    d->started = false;
    d->needsRebuild = false;
    {
        std::lock_guard jobs(d->jobMutex);
        d->retryAt.reset();
        d->jobs.clear();
    }
    d->releaseAll();
    d->samples = nullptr;
}

std::vector<TapScopePolicy::AudioProcess> PulseSystemAudioCapture::liveAudioProcesses()
{
    PulseLoopLock lock(d->loop);
    const Snapshot s = d->snapshot();
    return s.ok ? Impl::records(s) : std::vector<TapScopePolicy::AudioProcess> {};
}

int PulseSystemAudioCapture::openStreamCount()
{
    PulseLoopLock lock(d->loop);
    return int(d->streams.size());
}

} // namespace tollvane
