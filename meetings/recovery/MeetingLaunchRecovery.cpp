#include "meetings/recovery/MeetingLaunchRecovery.h"

#include "cleanup/CleanupPrefs.h"
#include "diagnostics/MarrowbeckLog.h"
#include "dictation/recovery/PartialStore.h"
#include "dictation/recovery/Recovery.h"
#include "meetings/finalize/MeetingFinalizer.h"
#include "meetings/recorder/MeetingSessionMarker.h"
#include "meetings/recovery/MeetingCheckpointFinalize.h"
#include "meetings/recovery/MeetingRecoveryPlan.h"
#include "meetings/recovery/RecoveredMeetingBanner.h"
#include "services/Notifier.h"

#include <QFileInfo>
#include <chrono>
#include <future>

namespace tollvane {

MeetingLaunchRecovery::MeetingLaunchRecovery(MeetingRecoveryQueue::Handle queue, Environment environment)
    : m_queue(queue)
    , m_environment(std::move(environment))
{
    if (!m_environment.write)
        m_environment.write = &MeetingCheckpointFinalize::finalize;
    if (!m_environment.warn)
        m_environment.warn = &Notifier::warn;
    if (!m_environment.cleanupOff)
        m_environment.cleanupOff = [] { return !CleanupPrefs::useClaude(); };
    if (!m_environment.now)
        m_environment.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (m_environment.markerURL.isEmpty())
        m_environment.markerURL = MeetingSessionMarker::defaultURL();
    if (m_environment.partialsDir.isEmpty())
        m_environment.partialsDir = PartialStore::defaultDir();
}

void MeetingLaunchRecovery::log(const QString& line) const
{
    m_environment.log ? m_environment.log(line) : MarrowbeckLog::write(line);
}

bool MeetingLaunchRecovery::finalize(const QString& transcript, const QString& source, const QString& sessionID,
    const std::optional<QString>& templateID, bool quitDuringMeeting)
{
    if (!m_environment.vaultRoot)
        return false;
    const FinalizeResult result
        = m_environment.write(transcript, source, sessionID, *m_environment.vaultRoot, templateID);
    using MeetingRecoveryPlan::Outcome;
    const Outcome outcome = !result.url ? Outcome::notSaved
        : result.structured             ? Outcome::savedStructured
                                        : Outcome::savedRaw;
    log(MeetingRecoveryPlan::logLine(outcome, sessionID));
    if (outcome == Outcome::savedRaw) {
        const MeetingRecoveryPlan::Notice notice
            = MeetingRecoveryPlan::savedWithoutSummary(quitDuringMeeting, m_environment.cleanupOff());
        m_environment.warn(notice.title, notice.body);
    }
    if (!result.url)
        return false;
    // A recovered meeting's note is a meeting note like any other: the user's hook hears of it, and the banner.
    RecoveredMeetingBannerModel::noteWritten(
        sessionID, m_environment.now(), transcript, *result.url, result.structured, quitDuringMeeting);
    std::lock_guard lock(m_mutex);
    m_salvaged.append(sessionID);
    return true;
}

bool MeetingLaunchRecovery::alreadySaved(const QString& sessionID) const
{
    const std::optional<QString>& root = m_environment.vaultRoot;
    if (!root)
        return false;
    return MeetingFinalizer::sessionAlreadySaved(root, sessionID)
        || DictationRecoveryNote::alreadySaved(root, sessionID);
}

bool MeetingLaunchRecovery::finalizePartial(const QString& transcript, const QString& source, const QString& sessionID)
{
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> written = answer->get_future();
    std::shared_ptr<MeetingLaunchRecovery> self = shared_from_this();
    m_queue.enqueue([self, answer, transcript, source, sessionID] {
        // Its note may have come meanwhile from an attempt of the vault session: the partial is then done with.
        if (self->alreadySaved(sessionID)) {
            answer->set_value(true);
            return;
        }
        // The partial knows nothing of the template; the session's checkpoint does.
        const std::optional<MeetingCheckpoint> checkpoint = self->m_queue.checkpointOf(sessionID);
        // A meeting killed with its audio on disk: the checkpoint and the audio past it hold every word the
        // partial does and those of the last chunk, and make the note after the sweep.
        // A meeting that ended but whose note could not be written kept its whole transcript in the checkpoint,
        // which makes the note after the sweep; it never quit during the meeting.
        if (checkpoint && checkpoint->ended) {
            self->log(QStringLiteral("recovery: meeting %1 left to the checkpoint its failed save kept").arg(sessionID));
            answer->set_value(true);
            return;
        }
        if (checkpoint && checkpoint->micSamplesCovered && self->m_queue.keepsSpillOf(sessionID)) {
            self->log(QStringLiteral("recovery: meeting %1 left to its checkpoint and audio").arg(sessionID));
            answer->set_value(true);
            return;
        }
        answer->set_value(
            self->finalize(transcript, source, sessionID, checkpoint ? checkpoint->templateID : std::nullopt));
    });
    // At quit the job is dropped, or still in a model call past the queue's wait: the partial then stays for the
    // next launch, which finds the note if the call wrote it after all.
    while (written.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout) {
        if (m_queue.shutDown())
            return false;
    }
    try {
        return written.get();
    } catch (const std::future_error&) {
        return false;
    }
}

void MeetingLaunchRecovery::finish(std::function<void()> scratchDrafts)
{
    std::shared_ptr<MeetingLaunchRecovery> self = shared_from_this();
    m_queue.enqueue([self, scratchDrafts = std::move(scratchDrafts)] {
        MeetingRecoveryQueue::Pass pass;
        pass.vaultRoot = self->m_environment.vaultRoot;
        pass.alreadySaved
            = [self](const std::optional<QString>&, const QString& sessionID) { return self->alreadySaved(sessionID); };
        pass.discardedEmpty = [self](const QString& sessionID) {
            std::lock_guard lock(self->m_mutex);
            self->m_heardNothing.append(sessionID);
        };
        pass.finalize = [self](const MeetingCheckpoint& checkpoint, const QString&) {
            return self->finalize(checkpoint.transcript, checkpoint.sourceSlug, checkpoint.sessionID,
                checkpoint.templateID, !checkpoint.ended);
        };
        // Decoding a meeting's audio may outlast the launch: a meeting whose note the sweep wrote is settled first.
        self->settleMarker(true);
        self->m_queue.recoverCheckpoints(false, pass);
        if (scratchDrafts)
            scratchDrafts();
        self->settleMarker();
    });
}

QStringList MeetingLaunchRecovery::salvaged() const
{
    std::lock_guard lock(m_mutex);
    return m_salvaged;
}

bool MeetingLaunchRecovery::partialKept(const QString& sessionID) const
{
    const std::optional<QString> path = PartialStore {m_environment.partialsDir}.fileOf(sessionID, "md");
    return path && QFileInfo::exists(*path);
}

void MeetingLaunchRecovery::settleMarker(bool noteOnly)
{
    const MeetingSessionMarker::State state
        = MeetingSessionMarker::currentState(m_environment.markerURL, m_environment.now());
    QStringList settled = salvaged();
    {
        std::lock_guard lock(m_mutex);
        settled << m_heardNothing;
    }
    const bool marked = state.kind == MeetingSessionMarker::State::Case::present && !state.sessionID.isEmpty()
        && !settled.contains(state.sessionID);
    // Its note was written by an earlier launch (one that ended while the meeting's audio still decoded): what
    // the audio holds beyond it comes with the checkpoint's pass, which needs no marker.
    if (marked && alreadySaved(state.sessionID))
        settled << state.sessionID;
    const bool lost = marked && !noteOnly && !settled.contains(state.sessionID) && m_environment.vaultRoot
        && !m_queue.keepsFilesOf(state.sessionID) && !partialKept(state.sessionID);
    if (lost) {
        log(QStringLiteral("recovery: meeting %1 could not be recovered (nothing of it was kept)")
                .arg(state.sessionID));
        m_environment.warn(QStringLiteral("Meeting not recovered"),
            QStringLiteral("Tollvane was closed during a meeting and couldn't recover it: nothing of its transcript "
                           "or audio was kept."));
        settled << state.sessionID;
    }
    if (MeetingRecoveryPlan::markerAction(state, settled) != MeetingRecoveryPlan::MarkerAction::clear)
        return;
    MeetingSessionMarker::forceClear(m_environment.markerURL);
    log(QStringLiteral("recovery: cleared the meeting session marker"));
}

} // namespace tollvane
