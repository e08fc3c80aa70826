#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tollvane {

class RecoveredDictationBannerModel;

// The Home page's banner after a recovered dictation: the message, "Open Note" (or "Copy Text" when the text has no
// note) and "Dismiss". Hidden while the model has nothing pending. Main thread.
class RecoveredDictationBanner : public QWidget {
    Q_OBJECT
public:
    explicit RecoveredDictationBanner(
        RecoveredDictationBannerModel& model, ColorScheme scheme = ColorScheme::light, QWidget* parent = nullptr);

    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* dismissButton() const { return m_dismiss; }
    QLabel* messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();

    RecoveredDictationBannerModel& m_model;
    ColorScheme m_scheme;
    QLabel* m_icon = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace tollvane
