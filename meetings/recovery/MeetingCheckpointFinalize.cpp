#include "meetings/recovery/MeetingCheckpointFinalize.h"
#include "meetings/lane/MeetingSpeechGate.h"

#include "diagnostics/MarrowbeckLog.h"
#include "meetings/finalize/MeetingCaptureNote.h"
#include "meetings/recorder/MeetingModelChoice.h"
#include "meetings/recovery/RecoveredMeetingBanner.h"
#include "meetings/templates/MeetingTemplateStore.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "services/Prefs.h"
#include "speech/Transcriber.h"

namespace tollvane {

using vaultcrypto::VaultCryptoSession;

namespace {

QList<MeetingTemplate> userTemplates(const QString& vaultRoot)
{
    return MeetingTemplateStore::onDisk(MeetingTemplateStore::folder(vaultRoot), VaultCryptoSession::current()).load();
}

} // namespace

MeetingFinalizer MeetingCheckpointFinalize::finalizer(const QString& vaultRoot)
{
    MeetingNoteRequest request; // a call's capture: no glossary, no live context
    MeetingFinalizer finalizer = MeetingCaptureNote::finalizer(request, MeetingCaptureNote::provider());
    // The root the checkpoint is recovered into, not whatever the preferences say by the time the note is written.
    finalizer.vaultRoot = vaultRoot;
    finalizer.resolveVaultRoot = {};
    finalizer.resolveTemplate = [vaultRoot](const std::optional<QString>& templateID) {
        const QList<MeetingTemplate> user = userTemplates(vaultRoot);
        return templateID ? MeetingTemplateCatalog::resolve(*templateID, user) : std::optional<MeetingTemplate>();
    };
    // The pad of a meeting long gone has nothing to enhance, and a recovered transcript is kept as it was heard.
    finalizer.enhanceNotes = {};
    finalizer.polish = {};
    finalizer.scratchText = {};
    return finalizer;
}

std::optional<QString> MeetingCheckpointFinalize::chosenTemplate(
    const QString& vaultRoot, const std::optional<QString>& templateID)
{
    const std::optional<MeetingTemplate> chosen
        = MeetingTemplateCatalog::applying(templateID, Prefs::defaultMeetingTemplateID(), userTemplates(vaultRoot));
    return chosen ? std::optional<QString>(chosen->id) : std::nullopt;
}

FinalizeResult MeetingCheckpointFinalize::finalize(const QString& transcript, const QString& source,
    const QString& sessionID, const QString& vaultRoot, const std::optional<QString>& templateID)
{
    MeetingFinalizer::Input input;
    input.transcript = transcript;
    input.source = source;
    input.recovered = true;
    input.sessionID = sessionID;
    input.templateID = chosenTemplate(vaultRoot, templateID);
    return finalizer(vaultRoot).finalize(input);
}

std::optional<MeetingNote> MeetingCheckpointFinalize::structureAgain(const QString& transcript, const QString& vaultRoot)
{
    return finalizer(vaultRoot).structureAgain(transcript);
}

QList<DecodedSegment> MeetingCheckpointFinalize::decodeSpill(const std::vector<float>& window, MeetingAudioPath path)
{
    Transcriber& transcriber = Transcriber::shared();
    const QString model = MeetingModelChoice::resolve(
        Prefs::meetingModel(), Prefs::model(), WhisperModelInstall::current(), MeetingModelChoice::catalogRank())
                              .model;
    if (transcriber.residentModel() != model)
        transcriber.ensureLoaded(model);
    // The voice-activity model gates the recovered audio as it gates a live meeting's; in a new process nothing
    // loaded it yet.
    MeetingSpeechGate::shared().preload();
    return transcriber.transcribeSegments(window, path, false, QStringLiteral("recovered-spill"));
}

bool MeetingCheckpointFinalize::attempt(const QString& transcript, const QString& source, const QString& sessionID,
    const QString& vaultRoot, const std::optional<QString>& templateID, bool quitDuringMeeting)
{
    const FinalizeResult result = finalize(transcript, source, sessionID, vaultRoot, templateID);
    if (!result.url)
        return false;
    RecoveredMeetingBannerModel::noteWritten(
        sessionID, QDateTime::currentDateTimeUtc(), transcript, *result.url, result.structured, quitDuringMeeting);
    MarrowbeckLog::write(QStringLiteral("meeting: checkpoint recovery — recovered into a note"));
    return true;
}

} // namespace tollvane
