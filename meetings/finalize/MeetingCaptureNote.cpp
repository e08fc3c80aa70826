#include "meetings/finalize/MeetingCaptureNote.h"

#include "cleanup/CleanupPrefs.h"
#include "platform/settings/UserDefaults.h"
#include "vault/VaultLocation.h"

namespace tollvane {

namespace {

std::optional<QString> storedVaultRoot()
{
    return VaultLocation::root(
        UserDefaults::standard().string(QString::fromLatin1(VaultLocation::preferenceKey)).value_or(QString()));
}

} // namespace

QString MeetingCaptureNote::provider()
{
    return CleanupPrefs::localOnlyAI() ? QStringLiteral("builtin") : CleanupPrefs::cleanupProvider();
}

MeetingFinalizer MeetingCaptureNote::finalizer(
    const MeetingNoteRequest& request, const QString& provider, const MeetingStructuringRoute::Completions& completions)
{
    MeetingFinalizer finalizer;
    finalizer.vaultRoot = storedVaultRoot();
    finalizer.resolveVaultRoot = storedVaultRoot;
    finalizer.structure = [provider, mode = request.mode, glossary = request.glossary, completions](
                              const QString& transcript, const QStringList& tags, const QStringList& projects) {
        // Turned on while the models ran: nothing leaves the computer, the note keeps its transcript alone.
        if (CleanupPrefs::localOnlyAI() && provider != u"builtin")
            return std::optional<MeetingNote>();
        return MeetingStructuringRoute::structureMeeting(
            provider, transcript, tags, projects, glossary, mode, completions);
    };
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
    return input;
}

FinalizeResult MeetingCaptureNote::write(const MeetingNoteRequest& request)
{
    return finalizer(request, provider()).finalize(input(request));
}

} // namespace tollvane
