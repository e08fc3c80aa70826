#include "meetings/preview/MeetingSpeechPreviewLane.h"

#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/recognizer/PocketsphinxStreamDecoder.h"

namespace tollvane {

MeetingSpeechPreviewLane::MeetingSpeechPreviewLane(
    SessionFactory factory, std::function<QStringList()> installedLocales, Log log)
    : m_factory(std::move(factory))
    , m_installed(std::move(installedLocales))
    , m_log(std::move(log))
{
}

MeetingSpeechPreviewLane::~MeetingSpeechPreviewLane()
{
    finish();
}

MeetingSpeechPreviewLane::SessionFactory MeetingSpeechPreviewLane::pocketsphinxFactory(Log log)
{
    return [log](const QString& localeID) -> std::unique_ptr<SpeechPreviewSession> {
        auto decoder = PocketsphinxStreamDecoder::load(localeID);
        if (!decoder)
            return nullptr;
        return std::make_unique<SpeechPreviewSession>(std::move(decoder).value(), log);
    };
}

QStringList MeetingSpeechPreviewLane::pocketsphinxLocales()
{
    return PocketsphinxRecognizer().availableModels();
}

void MeetingSpeechPreviewLane::open()
{
    if (m_session)
        return;
    const auto decision = SpeechPreviewAvailability::decide(
        true, QStringLiteral("en"), m_installed ? m_installed() : QStringList(), true);
    m_lane = decision.lane;
    if (decision.lane == SpeechPreviewLaneKind::whisper) {
        m_log(QStringLiteral("speech-preview: lane=whisper reason=")
            + SpeechPreviewAvailability::reasonName(decision.reason));
        return;
    }
    m_session = m_factory ? m_factory(decision.localeID) : nullptr;
    if (!m_session) {
        m_lane = SpeechPreviewLaneKind::whisper;
        m_log(QStringLiteral("speech-preview: lane=whisper reason=init-failed"));
        return;
    }
    m_fed = 0;
    m_fold = {};
    m_log(QStringLiteral("speech-preview: lane=analyzer source=mic"));
}

std::optional<QString> MeetingSpeechPreviewLane::tick(
    const std::function<std::vector<float>(qsizetype from)>& samplesFrom, int chunkEpoch)
{
    if (!m_session)
        return std::nullopt;
    std::vector<float> fresh = samplesFrom(m_fed);
    m_fed += qsizetype(fresh.size());
    // An empty batch still moves the session to this chunk's epoch.
    m_session->append(std::move(fresh), chunkEpoch);
    if (m_session->overloaded()) {
        fallBack();
        return QString();
    }
    bool changed = false;
    for (const PreviewResult& result : m_session->takeResults()) {
        if (result.epoch != chunkEpoch) {
            m_log(QStringLiteral("speech-preview: partial epoch=%1 stale, dropped").arg(result.epoch));
            continue;
        }
        m_log(QStringLiteral("speech-preview: partial epoch=%1 final=%2 chars=%3")
                  .arg(result.epoch)
                  .arg(result.isFinal ? QStringLiteral("true") : QStringLiteral("false"))
                  .arg(result.text.size()));
        const SpeechPreviewFold::State next = SpeechPreviewFold::apply(result, m_fold);
        changed = changed || next != m_fold;
        m_fold = next;
    }
    return changed ? std::optional<QString>(SpeechPreviewFold::text(m_fold)) : std::nullopt;
}

void MeetingSpeechPreviewLane::resetForNewChunk(int chunkEpoch)
{
    m_fed = 0;
    m_fold = {};
    if (m_session)
        m_session->reset(chunkEpoch);
}

void MeetingSpeechPreviewLane::finish()
{
    if (!m_session)
        return;
    m_session->finish();
    m_session.reset();
    m_fold = {};
    m_fed = 0;
}

void MeetingSpeechPreviewLane::fallBack()
{
    m_log(QStringLiteral("speech-preview: analyzer lane failed, falling back to whisper"));
    finish();
    m_lane = SpeechPreviewLaneKind::whisper;
}

} // namespace tollvane
