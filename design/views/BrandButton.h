#pragma once
#include <QPushButton>

class QTimer;

namespace tollvane {

// The banners' action button: a bold brand-ink label on brand paper, a 2.5-point ink border inside and a hard ink
// shadow 3 points right and down. While busy it is disabled and a small spinner turns before the label. Main thread.
class BrandButton final : public QPushButton {
    Q_OBJECT
public:
    explicit BrandButton(QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_busy = false;
    int m_turn = 0; // the spinner's angle, in steps of 30 degrees
    QTimer* m_spin = nullptr;
};

} // namespace tollvane
