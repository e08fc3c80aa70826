#pragma once
#include "onboarding/TalkWays.h"

#include <QString>
#include <QStringList>

namespace tollvane {

// What this desktop session gives dictation, read from the platform layers: nothing on Linux asks for a grant, so
// each part is either there or missing for a reason the user can act on.
struct PermissionFacts {
    bool microphone = false; // an audio server answers with a source to record from
    QString microphoneDetail; // why not, or which source
    bool keys = false; // a shortcut or hold-to-talk reaches the application, and the paste keys can be sent
    QStringList keysLines; // what the session offers and what is missing, in the tray's words
    TalkWays talk; // the hold key and the shortcut that really reach us
    friend bool operator==(const PermissionFacts&, const PermissionFacts&) = default;
};

} // namespace tollvane
