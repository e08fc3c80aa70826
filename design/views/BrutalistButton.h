#pragma once
#include <QAbstractButton>
#include <QColor>

namespace tollvane {

// A button that fills its width: the centred label on a rounded face with a border and hard shadow in `chrome`;
// drawn at 45 % while disabled. The sign-in buttons of the first run's account step and of the settings page.
class BrutalistButton : public QAbstractButton {
    Q_OBJECT
public:
    BrutalistButton(const QString& text, const QColor& fill, const QColor& textColor, const QColor& chrome,
        QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {80, sizeHint().height()}; }
    void setBusy(bool busy);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_fill;
    QColor m_textColor;
    QColor m_chrome;
    bool m_busy = false;
};

} // namespace tollvane
