#pragma once
#include "design/views/RecoveryBanner.h"

namespace tollvane {

class RecoveredMeetingBannerModel;

// The main window's banner after a recovered meeting: the message, "Open Note" and "Dismiss". Hidden while the
// model offers nothing. Main thread.
class RecoveredMeetingBannerView : public RecoveryBanner {
    Q_OBJECT
public:
    explicit RecoveredMeetingBannerView(
        RecoveredMeetingBannerModel& model, ColorScheme scheme = ColorScheme::light, QWidget* parent = nullptr);

    QPushButton* openButton() const { return primaryButton(); }

private:
    void sync();

    RecoveredMeetingBannerModel& m_model;
};

} // namespace tollvane
