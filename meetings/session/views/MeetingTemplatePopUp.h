#pragma once
#include "meetings/session/views/MeetingStartDialogs.h"

namespace tollvane {

// The consent alert's template pop-up: "No template", the built-ins marked " (built in)", then the user's templates
// from the vault's "Templates" folder, read when the alert opens; the default template's row is selected unless the
// current pick names another. 280 by 25 points. Main thread.
struct MeetingTemplatePopUp {
    // `vaultRoot` gives the vault folder, or none when no vault is chosen (only the built-ins are listed).
    static MeetingConsentPresenter::TemplatePicker picker(std::function<std::optional<QString>()> vaultRoot);
};

} // namespace tollvane
