#include "meetings/session/MeetingConsentPlan.h"

#include "design/L10n.h"

namespace tollvane {

namespace {

QString disclosure(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Disclosures"), QString::fromUtf8(english));
}

} // namespace

MeetingConsentPlan::Plan MeetingConsentPlan::plan(bool hasSeenConsentNotice)
{
    return hasSeenConsentNotice ? Plan::perMeetingConfirm : Plan::fullNotice;
}

QString MeetingConsentPlan::title(Plan plan)
{
    return plan == Plan::fullNotice
        ? disclosure("disclosures.meeting_consent_title", "Start recording this meeting?")
        : disclosure("disclosures.per_meeting_confirm_title", "Start recording this meeting?");
}

QString MeetingConsentPlan::body(Plan plan, MeetingCaptureMode mode)
{
    if (mode == MeetingCaptureMode::inPerson)
        return disclosure("disclosures.meeting_consent_body_in_person",
            "Let everyone in the room know Tollvane will record your microphone and save a note.");
    if (plan == Plan::fullNotice)
        return disclosure("disclosures.meeting_consent_body",
            "Let the other participants know. Recording without consent may not be legal where you are.");
    return disclosure("disclosures.per_meeting_confirm_body", "Let the other participants know.");
}

QString MeetingConsentPlan::lockedVaultNotice()
{
    return disclosure("disclosures.locked_vault_consent_notice",
        "Your vault is locked. The transcript will be saved after you unlock it.");
}

QString MeetingConsentPlan::startButton()
{
    return disclosure("disclosures.start_recording_button", "Start Recording");
}

QString MeetingConsentPlan::cancelButton()
{
    return disclosure("disclosures.cancel_button", "Cancel");
}

} // namespace tollvane
