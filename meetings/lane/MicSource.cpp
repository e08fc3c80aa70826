#include "meetings/lane/MicSource.h"

#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"

#include <QPointer>

namespace tollvane {

namespace {
struct ConvertState {
    std::unique_ptr<AudioResampler::Converter> converter;
    std::vector<float> converted;
};
} // namespace

struct MicSource::Active {
    quint64 generation = 0;
    std::unique_ptr<PulseAudioDevices::InputStream> stream;
    AudioDeviceInfo device;
};

std::optional<QString> MicConverterDiagnostics::failureMessage(bool converterIsNil, int channelCount, double sampleRate)
{
    if (!converterIsNil && (channelCount == 1 || channelCount == 2))
        return std::nullopt;
    return QStringLiteral("mic: tap install unhealthy (converterNil=%1 channels=%2 sampleRate=%3)")
        .arg(converterIsNil ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(channelCount)
        .arg(sampleRate, 0, 'f', 1);
}

MicSource::MicSource(PulseAudioDevices& devices, Log log, Report report, QObject* parent)
    : QObject(parent)
    , m_devices(devices)
    , m_log(log ? std::move(log) : Log([](const QString& line) { MarrowbeckLog::write(line); }))
    , m_report(report ? std::move(report) : Report([](const QString& code, const QString& message) {
        ErrorReporter::report(ErrorArea::audio, code, message);
    }))
{
    // A child, so that it moves with the source to the thread the source runs on and fires there.
    m_retry.setParent(this);
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, [this] { attemptRebuild(true); });
    m_follow.setParent(this);
    m_follow.setInterval(followIntervalMs);
    connect(&m_follow, &QTimer::timeout, this, &MicSource::followDefaultInput);
}

MicSource::~MicSource()
{
    stop();
}

std::optional<AudioDeviceIdentity> MicSource::liveDevice() const
{
    if (!m_active)
        return std::nullopt;
    return AudioDeviceIdentity {m_active->device.index, m_active->device.description};
}

std::unique_ptr<MicSource::Active> MicSource::open(uint32_t deviceID, QString* why)
{
    auto next = std::make_unique<Active>();
    next->generation = ++m_nextGeneration;
    const quint64 generation = next->generation;
    QPointer<MicSource> self(this);
    // The converter is made from the stream's own format by its first buffer, on the connection's thread, and
    // used only there.
    auto state = std::make_shared<ConvertState>();
    next->stream = m_devices.openInput(
        deviceID,
        [this, generation, state](std::span<const float> interleaved, int rate, int channels) {
            if (!state->converter) {
                state->converter = std::make_unique<AudioResampler::Converter>(rate, channels);
                // A rate the resampler cannot take leaves no converter; the lane then stays silent, which the
                // lane health tells.
                const bool nil = !state->converter->isValid() && (channels == 1 || channels == 2);
                if (const auto message = MicConverterDiagnostics::failureMessage(nil, channels, rate))
                    m_report(QStringLiteral("mic_converter_nil"), *message);
            }
            state->converted.clear();
            if (!AudioResampler::appendWhisper(interleaved, *state->converter, state->converted)
                || state->converted.empty())
                return;
            // Only the active stream writes: during a switch the new stream runs before it takes over.
            if (m_activeGeneration.load(std::memory_order_acquire) == generation)
                m_buffer.append(state->converted);
        },
        [self, generation](const QString& reason) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation, reason] {
                    if (self)
                        self->onLost(generation, reason);
                },
                Qt::QueuedConnection);
        },
        why);
    if (!next->stream)
        return nullptr;
    next->device = next->stream->device();
    return next;
}

void MicSource::install(std::unique_ptr<Active> next)
{
    // The new stream takes over before the old one is released, so no buffer of the old device lands after it.
    m_activeGeneration.store(next->generation, std::memory_order_release);
    m_active = std::move(next);
}

void MicSource::logEchoPath()
{
    const auto sink = m_devices.defaultSink();
    m_log(QStringLiteral("mic: voice processing stays off; the software echo canceller handles the speaker echo path "
                         "(output=%1, transport=%2)")
              .arg(sink ? sink->description : QStringLiteral("none"),
                  sink ? sink->transport.label() : QStringLiteral("none")));
}

std::optional<QString> MicSource::start(bool sourceIsLiveCall, std::optional<uint32_t> inputDeviceID)
{
    if (m_started)
        stop();
    m_sourceIsLiveCall = sourceIsLiveCall;
    m_explicitInputDeviceID = inputDeviceID;
    QString why;
    std::unique_ptr<Active> next;
    const uint32_t pinned = inputDeviceID.value_or(0);
    if (pinned != 0) {
        next = open(pinned, &why);
        if (next)
            m_log(QStringLiteral("mic: input pinned to dev=%1").arg(pinned));
        else
            m_log(QStringLiteral("mic: could not pin input to dev=%1 (%2), staying on the default input")
                      .arg(pinned)
                      .arg(why));
    }
    if (!next)
        next = open(0, &why);
    // A failed start keeps nothing open: the stream of the attempt went with `next`, so the next start is free.
    if (!next)
        return why;
    logEchoPath();
    install(std::move(next));
    m_started = true;
    m_follow.start();
    return std::nullopt;
}

std::optional<QString> MicSource::switchInput(std::optional<uint32_t> deviceID)
{
    m_explicitInputDeviceID = deviceID;
    if (!m_started)
        return std::nullopt;
    QString why;
    auto next = open(deviceID.value_or(0), &why);
    if (!next)
        return why; // the old device records on
    logEchoPath();
    install(std::move(next));
    return std::nullopt;
}

void MicSource::stop()
{
    m_started = false;
    m_needsRebuild = false;
    m_retry.stop();
    m_follow.stop();
    m_activeGeneration.store(0, std::memory_order_release);
    m_active.reset();
}

void MicSource::onLost(quint64 generation, const QString& why)
{
    if (!m_started || !m_active || m_active->generation != generation)
        return;
    m_log(QStringLiteral("mic: input device %1 (dev=%2) went away (%3), moving to the default input")
              .arg(m_active->device.description)
              .arg(m_active->device.index)
              .arg(why));
    m_activeGeneration.store(0, std::memory_order_release);
    m_active.reset();
    attemptRebuild(false);
}

void MicSource::attemptRebuild(bool isRetry)
{
    if (!m_started)
        return;
    if (!isRetry)
        m_log(QStringLiteral("mic: engine configuration changed, rebuilding tap"));
    else if (!m_needsRebuild)
        return;
    // The explicit device while it still exists, else the default input.
    const uint32_t wanted = m_explicitInputDeviceID.value_or(0);
    QString why;
    std::unique_ptr<Active> next;
    if (wanted != 0 && (!m_active || m_active->device.index != wanted))
        next = open(wanted, &why);
    if (!next)
        next = open(0, &why);
    if (!next) {
        m_needsRebuild = true;
        if (isRetry)
            m_report(QStringLiteral("engine_rebuild_retry_failed"),
                QStringLiteral("mic: engine rebuild retry failed (%1)").arg(why));
        else
            m_report(QStringLiteral("engine_restart_failed"),
                QStringLiteral("mic: engine restart after configuration change failed, will retry (%1)").arg(why));
        if (!m_retry.isActive())
            m_retry.start();
        return;
    }
    logEchoPath();
    install(std::move(next));
    if (m_needsRebuild) {
        m_needsRebuild = false;
        m_retry.stop();
        m_log(QStringLiteral("mic: engine rebuild retry succeeded"));
    }
    emit inputMoved(*liveDevice());
}

// The default input is what the source records when no device is chosen, or when the chosen one went away.
bool MicSource::recordsTheDefaultInput() const
{
    const uint32_t wanted = m_explicitInputDeviceID.value_or(0);
    return wanted == 0 || !m_active || m_active->device.index != wanted;
}

void MicSource::followDefaultInput()
{
    if (!m_started || !m_active || m_needsRebuild || !recordsTheDefaultInput())
        return;
    const std::optional<AudioDeviceInfo> current = m_devices.defaultSource();
    if (!current || current->index == 0 || current->index == m_active->device.index)
        return;
    QString why;
    std::unique_ptr<Active> next = open(current->index, &why);
    if (!next)
        return; // the next look tries again
    m_log(QStringLiteral("mic: following the default input to %1 (dev=%2)")
              .arg(next->device.description)
              .arg(next->device.index));
    install(std::move(next));
    emit inputMoved(*liveDevice());
}

} // namespace tollvane
