#include "cleanup/ScratchEnhance.h"

#include "design/L10n.h"

namespace tollvane {

namespace {

QString pad(const char* key, const char* text)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("MeetingScratchPad"), QString::fromUtf8(text));
}

QString library(const char* key, const char* text)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(text));
}

} // namespace

QString ScratchEnhance::toRaw(Status status)
{
    switch (status) {
    case Status::idle:
        return QStringLiteral("idle");
    case Status::running:
        return QStringLiteral("running");
    case Status::skippedChanged:
        return QStringLiteral("skippedChanged");
    case Status::failed:
        return QStringLiteral("failed");
    case Status::undone:
        return QStringLiteral("undone");
    case Status::unchanged:
        return QStringLiteral("unchanged");
    case Status::refused:
        return QStringLiteral("refused");
    case Status::noTranscript:
        return QStringLiteral("noTranscript");
    case Status::padTooLarge:
        return QStringLiteral("padTooLarge");
    case Status::callTooLong:
        return QStringLiteral("callTooLong");
    case Status::declined:
        return QStringLiteral("declined");
    case Status::serverError:
        return QStringLiteral("serverError");
    }
    return {};
}

QString ScratchEnhanceCopy::blockedHint(ScratchEnhance::Reason reason)
{
    using R = ScratchEnhance::Reason;
    switch (reason) {
    case R::notCapturing:
        return pad("scratch_enhance.blocked.not_capturing", "Enhance needs a meeting that is still recording.");
    case R::cleanupOff:
        return pad("scratch_enhance.blocked.cleanup_off",
            "Cleanup is switched off in Settings, so there is no provider to enhance with.");
    case R::running:
        return pad("scratch_enhance.blocked.running", "An enhancement is already running.");
    case R::empty:
        return pad("scratch_enhance.blocked.empty", "Type a few notes first, then press Enhance.");
    }
    return {};
}

QString ScratchEnhanceCopy::statusText(ScratchEnhance::Status status)
{
    using S = ScratchEnhance::Status;
    switch (status) {
    case S::idle:
        return {};
    case S::running:
        return pad("scratch_enhance.status.running", "Enhancing your notes...");
    case S::skippedChanged:
        return pad("scratch_enhance.status.skipped",
            "Your scratch pad changed, so the enhancement was skipped. Press Enhance again.");
    case S::failed:
        return pad("scratch_enhance.status.failed",
            "Tollvane could not reach your cleanup provider. Nothing in your notes was changed.");
    case S::undone:
        return pad("scratch_enhance.status.undone", "Your original notes are back.");
    case S::unchanged:
        return pad("scratch_enhance.status.unchanged", "Your notes were already clear, so nothing changed.");
    case S::refused:
        return pad("scratch_enhance.status.refused", "Enhance is not available right now.");
    case S::noTranscript:
    case S::padTooLarge:
    case S::callTooLong:
    case S::declined:
    case S::serverError:
        return cloudStatusText(status);
    }
    return {};
}

QString ScratchEnhanceCopy::cloudStatusText(ScratchEnhance::Status status)
{
    using S = ScratchEnhance::Status;
    switch (status) {
    case S::noTranscript:
        return library(
            "library.scratch_enhance.status.no_transcript", "Nothing to enhance yet: the call has no transcript.");
    case S::padTooLarge:
        return library("library.scratch_enhance.status.pad_too_large",
            "Your notes are too long for Enhance. Nothing in your notes was changed.");
    case S::callTooLong:
        return library("library.scratch_enhance.status.call_too_long",
            "This call is too long to enhance in one request. Nothing in your notes was changed.");
    case S::declined:
        return library("library.scratch_enhance.status.declined",
            "Enhance is not available for these notes right now. Nothing in your notes was changed.");
    case S::serverError:
        return library("library.scratch_enhance.status.server_error",
            "Tollvane Cloud could not enhance your notes this time. Try again in a moment. Nothing in your notes "
            "was changed.");
    default:
        return {};
    }
}

} // namespace tollvane
