#pragma once
#include "accounts/AccountDeletionPlan.h"
#include "accounts/PairingSession.h"
#include "design/ColorScheme.h"

#include <QDialog>
#include <QTimer>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tollvane {

class AuthService;

// The account as the sidebar's button opens it, in the account pane's words: signed out, the e-mail sign-in form
// (and Google); signed in, who it is, "Sign out", the iPhone's pair row and "Delete my account". Main thread.
class AccountSheet : public QDialog {
    Q_OBJECT
public:
    AccountSheet(ColorScheme scheme, AuthService& auth, PairingDriver::LockState lockState, QWidget* parent = nullptr);

    // Why a signed-in session lasts only until the application quits, in the words every account view shows; none
    // when signed out or kept by the keyring.
    static std::optional<QString> notKeptNotice(const AuthService& auth);

private:
    void render();
    void pair();
    void deleteAccount();

    ColorScheme m_scheme;
    AuthService& m_auth;
    PairingDriver::LockState m_lockState;
    QWidget* m_pages = nullptr;
    QWidget* m_form = nullptr;
    QWidget* m_account = nullptr;
    QLineEdit* m_email = nullptr;
    QPushButton* m_send = nullptr;
    QLabel* m_formStatus = nullptr;
    QLabel* m_signedInLine = nullptr;
    QLabel* m_notKeptLine = nullptr;
};

// "Delete my account?": the explanation with its confirm button armed three seconds after it showed, the deletion
// in flight, and its outcome. A success signs out before it says so.
class DeleteAccountSheet : public QDialog {
    Q_OBJECT
public:
    DeleteAccountSheet(ColorScheme scheme, AuthService& auth, QWidget* parent = nullptr);
    AccountDeletionPlan::Stage stage() const { return m_stage; }

private:
    void explain();
    void confirm();
    void render();

    ColorScheme m_scheme;
    AuthService& m_auth;
    AccountDeletionPlan::Stage m_stage;
    bool m_armed = false;
    QTimer m_arming;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace tollvane
