#pragma once
#include <QMainWindow>

namespace tollvane {

// The main window (scene "main"): titled with the product name, 1000 by 660 at first, never smaller than its
// content. Its content (onboarding, the locked-vault views, the notes browser) arrives with those screens.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* identifier = "main";
    static constexpr const char* title = "Tollvane";
    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 660;

    explicit MainWindow(QWidget* parent = nullptr);

    // Opens or raises the window.
    void present();

signals:
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_appeared = false;
};

} // namespace tollvane
