#pragma once
#include "meetings/session/MeetingSession.h"

#include <QString>

namespace tollvane {

// What the companion's footer shows for a meeting state, the ask field's text and the number of microphones.
struct CompanionFooterPlan {
    enum class Primary { pause, resume };
    enum class FieldAction { whatDidIMiss, send };
    bool showsPill = false;
    bool barsAnimate = false;
    Primary primary = Primary::pause;
    bool showsStop = false;
    FieldAction fieldAction = FieldAction::whatDidIMiss;
    bool fieldSpansRow = true;
    bool micChevronEnabled = false;
    bool operator==(const CompanionFooterPlan&) const = default;

    static CompanionFooterPlan decide(MeetingState state, const QString& typedText, int micDevices);
};

} // namespace tollvane
