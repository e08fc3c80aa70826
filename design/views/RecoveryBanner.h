#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tollvane {

// A banner after something was recovered at launch: a return glyph, the message, a primary button and "Dismiss",
// on a rounded panel with a keyline. The owner sets the texts and wires the buttons. Main thread.
class RecoveryBanner : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryBanner(const QString& message, ColorScheme scheme = ColorScheme::light, QWidget* parent = nullptr);

    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* dismissButton() const { return m_dismiss; }
    QLabel* messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorScheme m_scheme;
    QLabel* m_message = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace tollvane
