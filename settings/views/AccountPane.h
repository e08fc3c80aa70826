#pragma once
#include "accounts/PairingSession.h"
#include "design/ColorScheme.h"
#include "settings/SettingsPane.h"

#include <QPointer>
#include <QWidget>

#include <QDialog>
class QLabel;
class QLineEdit;
class QPushButton;

namespace tollvane {

class AuthService;
class BrutalistButton;
class VaultSpinner;

// The signed-out account: an e-mailed sign-in link or Google. It holds only the address being typed; what it shows
// follows the account service's phase and last error. Main thread.
class AccountSignInForm : public QWidget {
    Q_OBJECT
public:
    AccountSignInForm(ColorScheme scheme, AuthService* auth, QWidget* parent = nullptr);

    QLineEdit* emailField() const { return m_email; }
    BrutalistButton* sendButton() const { return m_send; }
    BrutalistButton* googleButton() const { return m_google; }
    QPushButton* resendButton() const { return m_resend; }
    QWidget* entryBody() const { return m_entry; }
    QWidget* waitingBody() const { return m_waiting; }
    QLabel* errorChip() const { return m_error; }
    // The address trimmed of spaces and tabs (not line breaks); nothing is sent for an empty one.
    static QString trimmedAddress(const QString& typed);
    void sendSignInLink();
    void render();

private:
    QPointer<AuthService> m_auth;
    QLineEdit* m_email;
    QWidget* m_entry;
    BrutalistButton* m_send;
    BrutalistButton* m_google;
    QWidget* m_waiting;
    QPushButton* m_resend;
    QLabel* m_error;
};

// The account section: signed out the sign-in form; signed in who it is with "Sign out", the iPhone's pair row and
// "Delete my account" with its armed confirmation sheet. Each pair press opens a new pairing sheet. Main thread.
class AccountPane : public QWidget {
    Q_OBJECT
public:
    AccountPane(ColorScheme scheme, AuthService* auth, PairingDriver::LockState lockState, QWidget* parent = nullptr);

    AccountSignInForm* signInForm() const { return m_form; }
    QWidget* signedInView() const { return m_account; }
    QLabel* signedInLine() const { return m_signedInLine; }
    QLabel* notKeptLine() const { return m_notKeptLine; }
    QPushButton* signOutButton() const { return m_signOut; }
    QPushButton* pairButton() const { return m_pair; }
    QPushButton* deleteButton() const { return m_delete; }
    QDialog* pairingSheet() const { return m_pairingSheet; }
    QDialog* deletionSheet() const { return m_deletionSheet; }
    // "Signed in as " and the address, or "your account" when it is not known.
    static QString signedInText(const std::optional<QString>& email);

private:
    void render();
    void openPairing();
    void openDeletion();

    ColorScheme m_scheme;
    QPointer<AuthService> m_auth;
    PairingDriver::LockState m_lockState;
    AccountSignInForm* m_form;
    QWidget* m_account;
    QLabel* m_signedInLine;
    QLabel* m_notKeptLine;
    QPushButton* m_signOut;
    QPushButton* m_pair;
    QPushButton* m_delete;
    QPointer<QDialog> m_pairingSheet;
    QPointer<QDialog> m_deletionSheet;
};

class AccountSettingsPane : public SettingsPane {
public:
    AccountSettingsPane(ColorScheme scheme, PairingDriver::LockState lockState)
        : m_scheme(scheme)
        , m_lockState(std::move(lockState))
    {
    }
    QString id() const override { return QStringLiteral("account"); }
    SettingsSection section() const override { return SettingsSection::account; }
    QString railTitle() const override { return SettingsSections::title(section()); }
    QString railIcon() const override { return SettingsSections::systemImage(section()); }
    QWidget* createWidget(QWidget* parent) override;

private:
    ColorScheme m_scheme;
    PairingDriver::LockState m_lockState;
};

} // namespace tollvane
