#pragma once
#include "meetings/recorder/MeetingTranscriptLines.h"

#include <QString>

namespace tollvane {

// Which consent alert a manual start shows: the full notice until the user has confirmed it once, a short
// per-meeting confirmation after. The texts come from the table "Disclosures".
struct MeetingConsentPlan {
    enum class Plan { fullNotice, perMeetingConfirm };

    static Plan plan(bool hasSeenConsentNotice);
    static QString title(Plan plan);
    static QString body(Plan plan, MeetingCaptureMode mode);
    static QString lockedVaultNotice();
    static QString startButton();
    static QString cancelButton();
};

} // namespace tollvane
