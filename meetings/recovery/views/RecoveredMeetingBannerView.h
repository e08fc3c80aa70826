#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tollvane {

class RecoveredMeetingBannerModel;

// The main window's banner after a recovered meeting, in the shape of the recovered dictation's: the message,
// "Open Note" and "Dismiss". Hidden while the model offers nothing. Main thread.
class RecoveredMeetingBannerView : public QWidget {
    Q_OBJECT
public:
    explicit RecoveredMeetingBannerView(
        RecoveredMeetingBannerModel& model, ColorScheme scheme = ColorScheme::light, QWidget* parent = nullptr);

    QPushButton* openButton() const { return m_open; }
    QPushButton* dismissButton() const { return m_dismiss; }
    QLabel* messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();

    RecoveredMeetingBannerModel& m_model;
    ColorScheme m_scheme;
    QLabel* m_message = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace tollvane
