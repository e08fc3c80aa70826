#pragma once
#include "meetings/session/MeetingController.h"

#include <QPalette>
#include <QString>
#include <functional>

class QMessageBox;

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The modal alert that confirms a meeting started by hand and records the answer in the consent evidence log.
// The first confirmation shows the full notice; every later one a per-meeting line; a locked vault adds that the
// transcript is saved after unlocking. Main thread.
class MeetingConsentPresenter {
public:
    explicit MeetingConsentPresenter(ConsentEvidenceLog evidenceLog = ConsentEvidenceLog());

    // The template pop-up under the texts (none until templates exist): a widget the alert owns, and the template
    // id of the row left selected when it closes.
    struct TemplatePicker {
        std::function<QWidget*(const std::optional<QString>& preselectID)> make;
        std::function<std::optional<QString>(QWidget*)> selectedID;
    };
    TemplatePicker templatePicker;
    std::function<vaultcrypto::VaultLockState()> lockState; // default: the vault session's
    std::function<QPalette()> palette; // the application's appearance; default: the style's
    // Called with the alert before it runs (tests answer it; the application leaves it empty).
    std::function<void(QMessageBox&)> aboutToRun;

    MeetingStartChoice confirmManualStart(const MeetingConsentRequest& request);

private:
    void record(ConsentSurface surface, const QString& sessionID, bool proceeded) const;

    ConsentEvidenceLog m_evidenceLog;
};

// The modal alert shown when a capture runs and another is asked for: end it and start the new one, or keep it.
struct MeetingStartConflictPresenter {
    static bool confirmEndCurrentAndStartNew(
        const std::function<QPalette()>& palette = {}, const std::function<void(QMessageBox&)>& aboutToRun = {});
};

// The modal alert of a quit while a meeting is in progress: save its note first, quit at once (what was recorded
// becomes a note at the next start), or keep going.
struct MeetingQuitPresenter {
    enum class Answer { saveThenQuit, quitNow, keepRunning };
    static Answer ask(MeetingState state, const std::function<QPalette()>& palette = {},
        const std::function<void(QMessageBox&)>& aboutToRun = {});
};

} // namespace tollvane
