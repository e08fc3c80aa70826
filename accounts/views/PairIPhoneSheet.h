#pragma once
#include "accounts/PairingSession.h"
#include "design/ColorScheme.h"

#include <QDialog>
#include <QImage>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tollvane {

class AuthService;

// The QR image of a text: error correction M, a quiet zone of two modules, scaled by one whole-pixel factor on
// both axes (never below 1) to `side` pixels, black on white. Null when the text cannot be encoded.
struct PairingQRCode {
    static QImage image(const QString& text, int side);
};

// The blocked explanations by reason.
struct PairingCopy {
    static QString blockedTitle(vaultcrypto::PairingPlan::MacBlocker reason);
    static QString blockedBody(vaultcrypto::PairingPlan::MacBlocker reason);
    static QString text(const char* key, const char* english);
    // "%d:%02d" of the seconds, clamped at 0.
    static QString countdown(int seconds);
};

// "Pair your iPhone": the title, the driver's state (an explanation, the spinner line, or the live code with its
// countdown and fingerprint) and the button row ("Show a new code" in failed and expired, "Done"). A new sheet each
// time; closing it deletes the relay row of a code still showing.
class PairIPhoneSheet : public QDialog {
    Q_OBJECT
public:
    PairIPhoneSheet(ColorScheme scheme, AuthService& auth, PairingDriver::LockState lockState, QWidget* parent = nullptr);
    ~PairIPhoneSheet() override;

    PairingDriver& driver() { return *m_driver; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void render();

    ColorScheme m_scheme;
    PairingDriver* m_driver;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QPushButton* m_newCode = nullptr;
    QPushButton* m_done = nullptr;
    QLabel* m_countdown = nullptr;
    bool m_started = false;
};

} // namespace tollvane
