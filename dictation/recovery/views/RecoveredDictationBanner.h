#pragma once
#include "design/views/RecoveryBanner.h"

namespace tollvane {

class RecoveredDictationBannerModel;

// The Home page's banner after a recovered dictation: the message, "Open Note" (or "Copy Text" when the text has no
// note) and "Dismiss". Hidden while the model has nothing pending; tells the model once the user can see it. Main
// thread.
class RecoveredDictationBanner : public RecoveryBanner {
    Q_OBJECT
public:
    explicit RecoveredDictationBanner(
        RecoveredDictationBannerModel& model, ColorScheme scheme = ColorScheme::light, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    RecoveredDictationBannerModel& m_model;
};

} // namespace tollvane
