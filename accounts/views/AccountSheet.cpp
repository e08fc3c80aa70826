#include "accounts/views/AccountSheet.h"

#include "accounts/AuthService.h"
#include "accounts/views/PairIPhoneSheet.h"
#include "design/Brand.h"
#include "design/L10n.h"
#include "design/Pal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString settingsText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Settings"), QString::fromUtf8(english));
}

void paint(QDialog* dialog, ColorScheme scheme)
{
    const Pal pal(scheme);
    dialog->setAutoFillBackground(true);
    QPalette p = dialog->palette();
    p.setColor(QPalette::Window, pal.panel);
    p.setColor(QPalette::WindowText, pal.ink);
    dialog->setPalette(p);
}

QLabel* styled(const QString& text, const QColor& color, int px, bool bold = false)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: %1px; color: %2;%3")
                             .arg(px)
                             .arg(color.name(), bold ? QStringLiteral(" font-weight: 600;") : QString()));
    return label;
}

} // namespace

AccountSheet::AccountSheet(ColorScheme scheme, AuthService& auth, PairingDriver::LockState lockState, QWidget* parent)
    : QDialog(parent)
    , m_scheme(scheme)
    , m_auth(auth)
    , m_lockState(std::move(lockState))
{
    setObjectName(QStringLiteral("accountSheet"));
    setWindowTitle(settingsText("settings.account.title", "Account"));
    paint(this, scheme);
    const Pal pal(scheme);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(14);
    v->addWidget(styled(settingsText("settings.account.title", "Account"), pal.ink, 15, true));
    m_pages = new QWidget;
    m_pages->setFixedWidth(380);
    auto* pages = new QVBoxLayout(m_pages);
    pages->setContentsMargins(0, 0, 0, 0);
    v->setSizeConstraint(QLayout::SetFixedSize);
    v->addWidget(m_pages);

    // Signed out: the sign-in form.
    auto* form = new QWidget;
    auto* f = new QVBoxLayout(form);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(8);
    m_email = new QLineEdit;
    m_email->setObjectName(QStringLiteral("accountEmail"));
    m_email->setPlaceholderText(QStringLiteral("you@example.com"));
    f->addWidget(m_email);
    auto* formButtons = new QHBoxLayout;
    m_send = new QPushButton(settingsText("settings.account.send_link_button", "Send sign-in link"));
    m_send->setObjectName(QStringLiteral("accountSendLink"));
    auto* google = new QPushButton(settingsText("settings.account.google_button", "Continue with Google"));
    google->setObjectName(QStringLiteral("accountGoogle"));
    formButtons->addWidget(m_send);
    formButtons->addStretch(1);
    formButtons->addWidget(google);
    f->addLayout(formButtons);
    m_formStatus = styled({}, pal.soft, 11);
    m_formStatus->setObjectName(QStringLiteral("accountFormStatus"));
    f->addWidget(m_formStatus);
    pages->addWidget(form);
    m_form = form;
    connect(m_send, &QPushButton::clicked, this, [this] { m_auth.sendMagicLink(m_email->text()); });
    connect(m_email, &QLineEdit::returnPressed, m_send, &QPushButton::click);
    connect(google, &QPushButton::clicked, this, [this] { m_auth.signInWithGoogle(); });

    // Signed in: who, sign out, pair, delete.
    auto* account = new QWidget;
    auto* a = new QVBoxLayout(account);
    a->setContentsMargins(0, 0, 0, 0);
    a->setSpacing(12);
    auto* who = new QHBoxLayout;
    m_signedInLine = styled({}, pal.soft, 11);
    m_signedInLine->setObjectName(QStringLiteral("accountSignedInLine"));
    auto* signOut = new QPushButton(settingsText("settings.account.sign_out_button", "Sign out"));
    signOut->setObjectName(QStringLiteral("accountSignOut"));
    who->addWidget(m_signedInLine, 1);
    who->addWidget(signOut);
    a->addLayout(who);
    m_notKeptLine = styled({}, pal.soft, 11);
    m_notKeptLine->setObjectName(QStringLiteral("accountNotKeptLine"));
    a->addWidget(m_notKeptLine);
    a->addWidget(styled(PairingCopy::text("pairing.settingsRow.title", "Your iPhone"), pal.ink, 12, true));
    a->addWidget(styled(PairingCopy::text("pairing.settingsRow.helper",
                            "Show a one time code your iPhone can scan to read your notes."),
        pal.soft, 11));
    auto* pairButton = new QPushButton(PairingCopy::text("pairing.settingsRow.button", "Pair iPhone"));
    pairButton->setObjectName(QStringLiteral("accountPair"));
    auto* pairRow = new QHBoxLayout;
    pairRow->addWidget(pairButton);
    pairRow->addStretch(1);
    a->addLayout(pairRow);
    auto* deleteRow = new QHBoxLayout;
    deleteRow->addStretch(1);
    auto* deleteButton = new QPushButton(settingsText("settings.account.delete_account_button", "Delete my account"));
    deleteButton->setObjectName(QStringLiteral("accountDelete"));
    deleteRow->addWidget(deleteButton);
    a->addLayout(deleteRow);
    pages->addWidget(account);
    m_account = account;
    connect(signOut, &QPushButton::clicked, this, [this] { m_auth.signOut(); });
    connect(pairButton, &QPushButton::clicked, this, &AccountSheet::pair);
    connect(deleteButton, &QPushButton::clicked, this, &AccountSheet::deleteAccount);

    auto* close = new QPushButton(PairingCopy::text("pairing.close.button", "Done"));
    close->setObjectName(QStringLiteral("accountDone"));
    close->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close);
    v->addLayout(bottom);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(&m_auth, &AuthService::changed, this, &AccountSheet::render);
    render();
}

std::optional<QString> AccountSheet::notKeptNotice(const AuthService& auth)
{
    const std::optional<AuthService::NotKept> notKept = auth.isSignedIn() ? auth.sessionNotKept() : std::nullopt;
    if (notKept == AuthService::NotKept::keyringLocked)
        return settingsText("settings.account.not_kept_locked",
            "You're signed in until Tollvane quits: your desktop's keyring is locked or not set up, so the sign-in "
            "can't be kept for next time. Unlock or set up the keyring, then sign in again to stay signed in.");
    if (notKept == AuthService::NotKept::keyringRefused)
        return settingsText("settings.account.not_kept_refused",
            "You're signed in until Tollvane quits: your desktop's keyring did not take the sign-in, so you'll "
            "sign in again next time.");
    return std::nullopt;
}

void AccountSheet::render()
{
    m_form->setVisible(!m_auth.isSignedIn());
    m_account->setVisible(m_auth.isSignedIn());
    m_signedInLine->setText(QStringLiteral("Signed in as ") + m_auth.email().value_or(QStringLiteral("your account")));
    const std::optional<QString> notKept = notKeptNotice(m_auth);
    m_notKeptLine->setVisible(notKept.has_value());
    m_notKeptLine->setText(notKept.value_or(QString()));
    const AuthService::Phase phase = m_auth.phase();
    m_send->setEnabled(phase != AuthService::Phase::sendingCode && phase != AuthService::Phase::verifying);
    const Pal pal(m_scheme);
    if (const std::optional<QString> error = m_auth.lastError()) {
        m_formStatus->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(Brand::coral().name()));
        m_formStatus->setText(*error);
    } else {
        m_formStatus->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(pal.soft.name()));
        m_formStatus->setText(phase == AuthService::Phase::awaitingCode
                ? settingsText("settings.account.link_sent", "Check your inbox: the link signs you in here.")
                : phase == AuthService::Phase::verifying ? settingsText("settings.account.verifying", "Signing in…")
                                                         : QString());
    }
}

void AccountSheet::pair()
{
    auto* sheet = new PairIPhoneSheet(m_scheme, m_auth, m_lockState, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void AccountSheet::deleteAccount()
{
    auto* sheet = new DeleteAccountSheet(m_scheme, m_auth, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

DeleteAccountSheet::DeleteAccountSheet(ColorScheme scheme, AuthService& auth, QWidget* parent)
    : QDialog(parent)
    , m_scheme(scheme)
    , m_auth(auth)
{
    setObjectName(QStringLiteral("deleteAccountSheet"));
    setWindowTitle(settingsText("settings.account.delete_account_button", "Delete my account"));
    paint(this, scheme);
    const Pal pal(scheme);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(12);
    m_title = styled({}, pal.ink, 15, true);
    m_title->setObjectName(QStringLiteral("deleteAccountTitle"));
    m_message = styled({}, pal.ink, 13);
    m_hint = styled(settingsText("settings.account.delete_account_arming_hint", "Give it a moment, then you can confirm."),
        pal.soft, 11);
    for (QLabel* label : {m_title, m_message, m_hint}) {
        label->setFixedWidth(380);
        v->addWidget(label);
    }
    v->setSizeConstraint(QLayout::SetFixedSize);
    auto* row = new QHBoxLayout;
    m_cancel = new QPushButton(settingsText("settings.support.cancel_button", "Cancel"));
    m_confirm = new QPushButton(
        settingsText("settings.account.delete_account_confirm_button", "Permanently delete my account"));
    m_confirm->setObjectName(QStringLiteral("deleteAccountConfirm"));
    m_retry = new QPushButton(settingsText("settings.account.delete_account_retry_button", "Try again"));
    m_close = new QPushButton(settingsText("settings.account.delete_account_close_button", "Close"));
    m_close->setObjectName(QStringLiteral("deleteAccountClose"));
    for (QPushButton* b : {m_cancel, m_confirm, m_retry, m_close})
        b->setAutoDefault(false);
    row->addWidget(m_cancel);
    row->addStretch(1);
    row->addWidget(m_confirm);
    row->addWidget(m_retry);
    row->addWidget(m_close);
    v->addLayout(row);
    m_arming.setSingleShot(true);
    // A coarse timer may fire up to 5 % early, before the plan's three seconds: the button would wake to a press
    // the plan refuses.
    m_arming.setTimerType(Qt::PreciseTimer);
    connect(&m_arming, &QTimer::timeout, this, [this] {
        if (m_stage.kind == AccountDeletionPlan::Stage::Case::explaining) {
            m_armed = true;
            render();
        }
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_retry, &QPushButton::clicked, this, &DeleteAccountSheet::explain);
    connect(m_confirm, &QPushButton::clicked, this, &DeleteAccountSheet::confirm);
    explain();
}

void DeleteAccountSheet::explain()
{
    m_armed = false;
    m_stage = AccountDeletionPlan::Stage::explaining(QDateTime::currentDateTimeUtc());
    // A little past the delay, so the plan's own check agrees when the button wakes.
    m_arming.start(int(AccountDeletionPlan::armingDelaySeconds * 1000) + 50);
    render();
}

void DeleteAccountSheet::confirm()
{
    const std::optional<AccountDeletionPlan::Stage> next
        = AccountDeletionPlan::confirm(m_stage, QDateTime::currentDateTimeUtc());
    if (!next)
        return;
    m_stage = *next;
    render();
    // Closing the sheet does not stop the request: a deleted account is signed out whether the sheet is still
    // there to say so or not.
    m_auth.deleteAccount([guard = QPointer<DeleteAccountSheet>(this), auth = QPointer<AuthService>(&m_auth)](
                             AccountDeletionPlan::DeletionOutcome outcome) {
        if (!outcome.success) {
            if (guard) {
                guard->m_stage = {AccountDeletionPlan::Stage::Case::failed, {}, 0};
                guard->render();
            }
            return;
        }
        if (!auth)
            return;
        const qint64 removed = outcome.diagnosticsRemoved;
        auth->signOut([guard, removed] {
            if (!guard)
                return;
            guard->m_stage = AccountDeletionPlan::Stage::succeeded(removed);
            guard->render();
        });
    });
}

void DeleteAccountSheet::render()
{
    using Case = AccountDeletionPlan::Stage::Case;
    const Case kind = m_stage.kind;
    const Pal pal(m_scheme);
    m_message->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(pal.ink.name()));
    switch (kind) {
    case Case::idle:
    case Case::explaining:
        m_title->setText(settingsText("settings.account.delete_account_explanation_title", "Delete my account?"));
        m_message->setText(settingsText("settings.account.delete_account_explanation_message",
            "This permanently deletes your Tollvane account and any diagnostics you have uploaded. It can't be "
            "undone. Your local notes and vault stay on this Mac, Tollvane never uploads them."));
        break;
    case Case::deleting:
        m_title->setText(settingsText("settings.account.delete_account_deleting", "Deleting your account…"));
        m_message->clear();
        break;
    case Case::succeeded:
        m_title->setText(settingsText("settings.account.delete_account_succeeded", "Your account has been deleted."));
        m_message->clear();
        break;
    case Case::failed:
        m_title->clear();
        m_message->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(Brand::coral().name()));
        m_message->setText(settingsText("settings.account.delete_account_failed",
            "Could not delete your account. Your account is unchanged. Check your connection and try again."));
        break;
    }
    m_title->setVisible(!m_title->text().isEmpty());
    m_message->setVisible(!m_message->text().isEmpty());
    m_hint->setVisible(kind == Case::explaining && !m_armed);
    m_confirm->setVisible(kind == Case::explaining);
    m_confirm->setEnabled(m_armed);
    m_cancel->setVisible(kind == Case::explaining || kind == Case::failed);
    m_retry->setVisible(kind == Case::failed);
    m_close->setVisible(kind == Case::succeeded);
    adjustSize();
}

} // namespace tollvane
