#include "meetings/finalize/MeetingCaptureNote.h"

#include "cleanup/CleanupPrefs.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "diagnostics/TraceLog.h"
#include "meetings/finalize/MeetingNotesEnhancement.h"
#include "meetings/finalize/TracePromptSnapshot.h"
#include "meetings/templates/MeetingTemplateStore.h"
#include "packages/KlavonKit/KlavonText/TextCharacters.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "vault/VaultLocation.h"

#include <QElapsedTimer>
#include <QScopeGuard>

namespace tollvane {

namespace {

std::optional<QString> storedVaultRoot()
{
    return VaultLocation::root();
}

} // namespace

QString MeetingCaptureNote::provider()
{
    return MeetingNotesGate::resolution(CleanupPrefs::cleanupProvider(), CleanupPrefs::localOnlyAI());
}

MeetingFinalizer MeetingCaptureNote::finalizer(
    const MeetingNoteRequest& request, const QString& provider, const MeetingStructuringRoute::Completions& completions)
{
    MeetingFinalizer finalizer;
    finalizer.vaultRoot = storedVaultRoot();
    finalizer.resolveVaultRoot = storedVaultRoot;
    finalizer.resolveTemplate = [](const std::optional<QString>& templateID) {
        return MeetingTemplateCatalog::applying(
            templateID, Prefs::defaultMeetingTemplateID(), MeetingTemplateStore::loadFrom(storedVaultRoot()));
    };
    finalizer.cleanupOff = !CleanupPrefs::useClaude();
    finalizer.structure = [provider, mode = request.mode, glossary = request.glossary, completions,
                              templateID = request.templateID, resolve = finalizer.resolveTemplate](
                              const QString& transcript, const QStringList& tags, const QStringList& projects) {
        // Turned on while the models ran: nothing leaves the computer, the note keeps its transcript alone.
        if (CleanupPrefs::localOnlyAI() && provider != u"builtin")
            return std::optional<MeetingNote>();
        // The cloud fills the meeting's template in the same request.
        const std::optional<MeetingTemplate> meetingTemplate
            = provider == u"tollvane" ? resolve(templateID) : std::nullopt;
        return MeetingStructuringRoute::structureMeeting(
            provider, transcript, tags, projects, glossary, mode, completions, meetingTemplate);
    };
    const MeetingNotesEnhancement::Complete complete
        = MeetingNotesEnhancement::providerCompletion(provider, completions);
    finalizer.enhanceTemplated
        = [complete](const MeetingTemplate& meetingTemplate, const QString& scratch, const QString& transcript) {
              return MeetingNotesEnhancement::enhanceTemplatedNotes(meetingTemplate, scratch, transcript, complete);
          };
    finalizer.enhanceNotes = [complete](const QString& scratch, const QString& transcript) {
        return MeetingNotesEnhancement::enhanceScratchNotes(scratch, transcript, complete);
    };
    if (provider == u"tollvane")
        finalizer.cloudNotes = [provider, send = completions.cloud](const TollvaneCloudNotes::Input& input) {
            return MeetingCloudNotes::enhanceNotes(input, MeetingCloudNotes::gate(provider), {send, {}, {}});
        };
    finalizer.polish = [provider, completions, told = request.polishing](const QString& transcript) {
        if (told)
            told(true);
        // Back to false however the polish returns.
        const auto done = qScopeGuard([&told] {
            if (told)
                told(false);
        });
        return MeetingNotesEnhancement::polishTranscript(transcript, provider, completions);
    };
    finalizer.scratchText = request.scratchNotes;
    return finalizer;
}

MeetingFinalizer::Input MeetingCaptureNote::input(const MeetingNoteRequest& request)
{
    MeetingFinalizer::Input input;
    input.transcript = request.transcript;
    input.source = request.source;
    input.sessionID = request.sessionID;
    input.micWarning = request.micWarning;
    input.systemAudioWarning = request.systemAudioWarning;
    input.mode = request.mode == MeetingCaptureMode::inPerson ? QStringLiteral("in-person") : QString();
    if (request.appName)
        input.appContext = MeetingFinalizer::AppContext {*request.appName, request.windowTitle};
    if (request.calendarEventID)
        input.calendarEvent = MeetingFinalizer::CalendarEvent {
            *request.calendarEventID, request.calendarTitle, request.calendarAttendees};
    input.templateID = request.templateID;
    input.scratchSkeleton = request.scratchSkeleton;
    return input;
}

TraceRecord MeetingCaptureNote::trace(
    const MeetingNoteRequest& request, const QString& provider, qint64 structureMs, bool structured)
{
    const auto [system, user] = TracePromptSnapshot::meetingStructuring(
        provider, request.transcript, ClaudeCleaner::todayString(request.pipelineStart), request.glossary);
    TraceRecord record;
    record.id = request.runID;
    record.startedAt = MarrowbeckDateFormat::isoString(request.pipelineStart);
    record.kind = QStringLiteral("meeting");
    record.stages = {{QStringLiteral("record"), request.recordMs}, {QStringLiteral("transcribe"), request.transcribeMs},
        {QStringLiteral("structure"), structureMs}};
    record.provider = provider;
    record.model = UserDefaults::standard().string(QStringLiteral("model")).value_or(QStringLiteral("small.en"));
    record.promptVersions = {QStringLiteral("meeting-structuring@v5"), QStringLiteral("meeting-map@v5"),
        QStringLiteral("meeting-reduce@v5"), QStringLiteral("action-items@v4")};
    record.systemPrompt = system;
    record.userPrompt = user;
    record.verbatimTranscript = request.transcript;
    record.fellBack = !structured;
    record.providerUnreachable = !structured;
    // A long transcript went out in windows; the snapshot shows the single request it would have been.
    record.promptIsApproximate
        = klavon::TextCharacters::countOf(request.transcript) > MeetingStructuring::singleShotLimit;
    return record;
}

FinalizeResult MeetingCaptureNote::write(const MeetingNoteRequest& request)
{
    const QString chosen = provider();
    QElapsedTimer timer;
    timer.start();
    const FinalizeResult result = finalizer(request, chosen).finalize(input(request));
    // Kept only while "tracingEnabled" is on.
    TraceRecorder::record(trace(request, chosen, timer.elapsed(), result.structured));
    return result;
}

std::optional<MeetingNote> MeetingCaptureNote::structureAgain(
    const MeetingNoteRequest& request, const QString& transcript)
{
    return finalizer(request, provider()).structureAgain(transcript);
}

} // namespace tollvane
