#include "meetings/preview/MeetingSpeechPreviewLane.h"

#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/recognizer/PocketsphinxStreamDecoder.h"
#include "services/Prefs.h"

#include <vector>

namespace tollvane {

MeetingSpeechPreviewLane::MeetingSpeechPreviewLane(SessionFactory factory,
    std::function<QStringList()> installedLocales, Log log, std::function<std::optional<QString>()> customTerms)
    : m_factory(std::move(factory))
    , m_installed(std::move(installedLocales))
    , m_log(std::move(log))
    , m_customTerms(std::move(customTerms))
{
}

MeetingSpeechPreviewLane::~MeetingSpeechPreviewLane()
{
    finish();
}

MeetingSpeechPreviewLane::SessionFactory MeetingSpeechPreviewLane::pocketsphinxFactory(Log log)
{
    return [log](const QString& localeID, const QStringList&) -> std::unique_ptr<SpeechPreviewSession> {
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

std::optional<QString> MeetingSpeechPreviewLane::customTermsPreference()
{
    return Prefs::customTerms();
}

void MeetingSpeechPreviewLane::open(bool withSystem)
{
    if (m_mic.session)
        return;
    const auto decision = SpeechPreviewAvailability::decide(
        true, QStringLiteral("en"), m_installed ? m_installed() : QStringList(), true);
    m_lane = decision.lane;
    if (decision.lane == SpeechPreviewLaneKind::whisper) {
        m_log(QStringLiteral("speech-preview: lane=whisper reason=")
            + SpeechPreviewAvailability::reasonName(decision.reason));
        return;
    }
    const QStringList terms
        = SpeechPreviewGlossary::terms(m_customTerms ? m_customTerms().value_or(QString()) : QString());
    m_mic = {m_factory ? m_factory(decision.localeID, terms) : nullptr, 0, {}};
    if (!m_mic.session) {
        m_lane = SpeechPreviewLaneKind::whisper;
        m_log(QStringLiteral("speech-preview: lane=whisper reason=init-failed"));
        return;
    }
    m_log(QStringLiteral("speech-preview: lane=analyzer source=mic"));
    if (!withSystem)
        return;
    m_system = {m_factory(decision.localeID, terms), 0, {}};
    if (!m_system.session) {
        m_log(QStringLiteral("speech-preview: lane=whisper reason=init-failed"));
        fallBack();
        return;
    }
    m_log(QStringLiteral("speech-preview: lane=analyzer source=sys"));
}

MeetingSpeechPreviewLane::Update MeetingSpeechPreviewLane::tick(const Feed& samples, int chunkEpoch)
{
    Update update;
    bool failed = false;
    if (m_mic.session && samples.mic)
        update.mic = feed(m_mic, samples.mic, chunkEpoch, failed);
    if (!failed && m_system.session && samples.system)
        update.system = feed(m_system, samples.system, chunkEpoch, failed);
    if (failed) {
        fallBack();
        return {};
    }
    return update;
}

std::optional<QString> MeetingSpeechPreviewLane::feed(Lane& lane, const Samples& samples, int chunkEpoch, bool& failed)
{
    std::vector<float> fresh = samples(lane.fed);
    lane.fed += qsizetype(fresh.size());
    // An empty batch still moves the session to this chunk's epoch.
    lane.session->append(std::move(fresh), chunkEpoch);
    if (lane.session->overloaded() || lane.session->resetHasFailed()) {
        failed = true;
        return std::nullopt;
    }
    bool changed = false;
    for (const PreviewResult& result : lane.session->takeResults()) {
        if (result.epoch != chunkEpoch) {
            m_log(QStringLiteral("speech-preview: partial epoch=%1 stale, dropped").arg(result.epoch));
            continue;
        }
        m_log(QStringLiteral("speech-preview: partial epoch=%1 final=%2 chars=%3")
                  .arg(result.epoch)
                  .arg(result.isFinal ? QStringLiteral("true") : QStringLiteral("false"))
                  .arg(result.text.size()));
        const SpeechPreviewFold::State next = SpeechPreviewFold::apply(result, lane.fold);
        changed = changed || next != lane.fold;
        lane.fold = next;
    }
    return changed ? std::optional<QString>(SpeechPreviewFold::text(lane.fold)) : std::nullopt;
}

void MeetingSpeechPreviewLane::resetForNewChunk(int chunkEpoch)
{
    for (Lane* lane : {&m_mic, &m_system}) {
        lane->fed = 0;
        lane->fold = {};
        if (lane->session)
            lane->session->reset(chunkEpoch);
    }
}

void MeetingSpeechPreviewLane::finish()
{
    for (Lane* lane : {&m_mic, &m_system}) {
        if (lane->session)
            lane->session->finish();
        *lane = {};
    }
}

std::function<void()> MeetingSpeechPreviewLane::finishLater()
{
    auto sessions = std::make_shared<std::vector<std::unique_ptr<SpeechPreviewSession>>>();
    for (Lane* lane : {&m_mic, &m_system}) {
        if (lane->session)
            sessions->push_back(std::move(lane->session));
        *lane = {};
    }
    return [sessions] {
        for (const std::unique_ptr<SpeechPreviewSession>& session : *sessions)
            session->finish();
        sessions->clear();
    };
}

void MeetingSpeechPreviewLane::fallBack()
{
    m_log(QStringLiteral("speech-preview: analyzer lane failed, falling back to whisper"));
    finish();
    m_lane = SpeechPreviewLaneKind::whisper;
}

} // namespace tollvane
