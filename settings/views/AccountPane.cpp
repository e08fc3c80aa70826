#include "settings/views/AccountPane.h"

#include "VaultCrypto/views/VaultQuietStyles.h"
#include "accounts/AuthService.h"
#include "accounts/views/AccountSheet.h"
#include "accounts/views/PairIPhoneSheet.h"
#include "design/Brand.h"
#include "design/L10n.h"
#include "design/QuietPal.h"
#include "design/views/BrutalistButton.h"
#include "design/views/QuietViews.h"
#include "settings/views/SettingsQuietViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

using Style = SettingsQuietStyle;
using Phase = AuthService::Phase;

QWidget* accountColumn(QWidget* parent, int spacing, QVBoxLayout** layout)
{
    auto* w = new QWidget(parent);
    *layout = new QVBoxLayout(w);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return w;
}

} // namespace

QString AccountSignInForm::trimmedAddress(const QString& typed)
{
    qsizetype from = 0;
    qsizetype to = typed.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(typed[from]))
        ++from;
    while (to > from && blank(typed[to - 1]))
        --to;
    return typed.mid(from, to - from);
}

AccountSignInForm::AccountSignInForm(ColorScheme scheme, AuthService* auth, QWidget* parent)
    : QWidget(parent)
    , m_auth(auth)
{
    setObjectName(QStringLiteral("settingsAccountSignInForm"));
    const QuietPal pal(scheme);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    v->addWidget(Style::label(Style::text("settings.account.sign_in_prompt",
                                  "Sign in so your account stays yours on every device you use Tollvane on."),
        11.5, QFont::Normal, pal.soft, this));

    QVBoxLayout* entry;
    m_entry = accountColumn(this, 10, &entry);
    entry->addWidget(
        Style::label(Style::text("settings.account.email_field_label", "Email"), 12, QFont::DemiBold, pal.soft, m_entry));
    m_email = new QLineEdit(m_entry);
    m_email->setObjectName(QStringLiteral("settingsAccountEmailField"));
    m_email->setPlaceholderText(Style::text("settings.account.email_placeholder", "you@example.com"));
    m_email->setStyleSheet(
        QStringLiteral("QLineEdit { font-size: 13.5px; color: %1; background: %2; border: 2.5px solid %3; "
                       "border-radius: 10px; padding: 10px 12px; }")
            .arg(pal.ink.name(), pal.panel.name(), pal.keyline.name()));
    entry->addWidget(m_email);
    m_send = new BrutalistButton(Style::text("settings.account.email_link_button", "Email me a link"), Brand::yellow(),
        Brand::ink(), Brand::ink(), m_entry);
    m_send->setObjectName(QStringLiteral("settingsAccountSendLink"));
    entry->addWidget(m_send);
    auto* divider = new OrDivider(
        L10n::string(QStringLiteral("onboarding.account.divider_or"), QStringLiteral("Onboarding"), QStringLiteral("or")),
        m_entry);
    divider->setScheme(scheme);
    entry->addWidget(divider);
    m_google = new BrutalistButton(
        Style::text("settings.account.sign_in_with_google_button", "Sign in with Google"), pal.panel, pal.ink, pal.keyline, m_entry);
    m_google->setObjectName(QStringLiteral("settingsAccountGoogle"));
    QFont bold = m_google->font();
    bold.setWeight(QFont::Bold);
    m_google->setFont(bold);
    entry->addWidget(m_google);
    v->addWidget(m_entry);

    QVBoxLayout* waiting;
    m_waiting = accountColumn(this, 8, &waiting);
    auto* message = new QHBoxLayout;
    message->setSpacing(10);
    message->addWidget(new VaultSpinner(scheme, 14, m_waiting), 0, Qt::AlignTop);
    QLabel* check = Style::label(Style::text("settings.account.awaiting_code_message",
                                     "Check your email. We sent a sign-in link. Click it and you'll be signed in here "
                                     "automatically."),
        11.5, QFont::Normal, pal.soft, m_waiting);
    check->setObjectName(QStringLiteral("settingsAccountAwaitingMessage"));
    message->addWidget(check, 1);
    waiting->addLayout(message);
    m_resend = new QPushButton(Style::text("settings.account.resend_link_button", "Resend link"), m_waiting);
    m_resend->setObjectName(QStringLiteral("settingsAccountResendLink"));
    m_resend->setCursor(Qt::PointingHandCursor);
    waiting->addWidget(m_resend, 0, Qt::AlignLeft);
    v->addWidget(m_waiting);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("settingsAccountSignInError"));
    // One line: the service's messages are short, and a wrapping label aligned to one side measures its height
    // for the wrong width.
    m_error->setWordWrap(false);
    m_error->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; font-weight: 600; color: %1; background: %2; "
                                          "border: 1px solid %1; border-radius: 6px; padding: 4px 8px; }")
                               .arg(Brand::ink().name(), Brand::coral().name()));
    v->addWidget(m_error, 0, Qt::AlignLeft);

    connect(m_send, &QAbstractButton::clicked, this, &AccountSignInForm::sendSignInLink);
    connect(m_email, &QLineEdit::returnPressed, this, &AccountSignInForm::sendSignInLink);
    connect(m_email, &QLineEdit::textChanged, this, &AccountSignInForm::render);
    connect(m_resend, &QPushButton::clicked, this, &AccountSignInForm::sendSignInLink);
    connect(m_google, &QAbstractButton::clicked, this, [this] {
        if (m_auth)
            m_auth->signInWithGoogle();
    });
    if (m_auth)
        connect(m_auth, &AuthService::changed, this, &AccountSignInForm::render);
    render();
}

void AccountSignInForm::sendSignInLink()
{
    const QString address = trimmedAddress(m_email->text());
    if (address.isEmpty() || !m_auth)
        return;
    m_auth->sendMagicLink(address);
}

void AccountSignInForm::render()
{
    const Phase phase = m_auth ? m_auth->phase() : Phase::idle;
    const bool sending = phase == Phase::sendingCode;
    const bool waiting = phase == Phase::awaitingCode || phase == Phase::verifying;
    m_entry->setVisible(phase == Phase::idle || sending);
    m_waiting->setVisible(waiting);
    m_send->setBusy(sending);
    m_send->setEnabled(m_auth && !sending && !trimmedAddress(m_email->text()).isEmpty());
    m_google->setEnabled(m_auth && !sending);
    m_resend->setEnabled(!sending);
    const std::optional<QString> error = m_auth ? m_auth->lastError() : std::nullopt;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

QString AccountPane::signedInText(const std::optional<QString>& email)
{
    const QString address = email ? email->trimmed() : QString();
    return QStringLiteral("Signed in as ") + (address.isEmpty() ? QStringLiteral("your account") : address);
}

AccountPane::AccountPane(ColorScheme scheme, AuthService* auth, PairingDriver::LockState lockState, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_auth(auth)
    , m_lockState(std::move(lockState))
{
    setObjectName(QStringLiteral("settingsAccountPane"));
    const QuietPal pal(scheme);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_form = new AccountSignInForm(scheme, auth, this);
    v->addWidget(m_form);

    QVBoxLayout* account;
    m_account = accountColumn(this, 8, &account);
    m_account->setObjectName(QStringLiteral("settingsAccountSignedIn"));
    auto* who = new QHBoxLayout;
    who->setSpacing(8);
    m_signedInLine = Style::label({}, 11.5, QFont::Normal, pal.soft, m_account);
    m_signedInLine->setObjectName(QStringLiteral("settingsAccountSignedInLine"));
    who->addWidget(m_signedInLine, 1);
    m_signOut = new QPushButton(Style::text("settings.account.sign_out_button", "Sign out"), m_account);
    m_signOut->setObjectName(QStringLiteral("settingsAccountSignOut"));
    who->addWidget(m_signOut);
    account->addLayout(who);
    m_notKeptLine = Style::label({}, 11.5, QFont::Normal, pal.soft, m_account);
    m_notKeptLine->setObjectName(QStringLiteral("settingsAccountNotKeptLine"));
    account->addWidget(m_notKeptLine);

    auto* pairRow = new QVBoxLayout;
    pairRow->setSpacing(4);
    pairRow->addWidget(
        Style::label(PairingCopy::text("pairing.settingsRow.title", "Your iPhone"), 12, QFont::DemiBold, pal.ink, m_account));
    pairRow->addWidget(Style::label(
        PairingCopy::text("pairing.settingsRow.helper", "Show a one time code your iPhone can scan to read your notes."),
        11.5, QFont::Normal, pal.soft, m_account));
    m_pair = new QPushButton(PairingCopy::text("pairing.settingsRow.button", "Pair iPhone"), m_account);
    m_pair->setObjectName(QStringLiteral("settingsAccountPair"));
    m_pair->setIcon(QIcon(Style::symbol(QStringLiteral("qrcode"), pal.ink, 14, devicePixelRatioF())));
    pairRow->addWidget(m_pair, 0, Qt::AlignLeft);
    account->addSpacing(8);
    account->addLayout(pairRow);

    auto* deleteRow = new QHBoxLayout;
    deleteRow->addStretch(1);
    m_delete = new QPushButton(Style::text("settings.account.delete_account_button", "Delete my account"), m_account);
    m_delete->setObjectName(QStringLiteral("settingsAccountDelete"));
    m_delete->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(Brand::coral().name()));
    deleteRow->addWidget(m_delete);
    account->addLayout(deleteRow);
    v->addWidget(m_account);
    v->addStretch(1);

    for (QPushButton* b : {m_signOut, m_pair, m_delete})
        b->setCursor(Qt::PointingHandCursor);
    connect(m_signOut, &QPushButton::clicked, this, [this] {
        if (m_auth)
            m_auth->signOut();
    });
    connect(m_pair, &QPushButton::clicked, this, &AccountPane::openPairing);
    connect(m_delete, &QPushButton::clicked, this, &AccountPane::openDeletion);
    if (m_auth)
        connect(m_auth, &AuthService::changed, this, &AccountPane::render);
    render();
}

void AccountPane::render()
{
    const bool signedIn = m_auth && m_auth->isSignedIn();
    m_form->setVisible(!signedIn);
    m_account->setVisible(signedIn);
    m_signedInLine->setText(signedInText(m_auth ? m_auth->email() : std::nullopt));
    const std::optional<QString> notKept = m_auth ? AccountSheet::notKeptNotice(*m_auth) : std::nullopt;
    m_notKeptLine->setText(notKept.value_or(QString()));
    m_notKeptLine->setVisible(notKept.has_value());
}

void AccountPane::openPairing()
{
    if (!m_auth)
        return;
    // A new sheet, so a new code and timer, on every press; the one before goes.
    if (m_pairingSheet)
        m_pairingSheet->close();
    auto* sheet = new PairIPhoneSheet(m_scheme, *m_auth, m_lockState, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_pairingSheet = sheet;
    sheet->open();
}

void AccountPane::openDeletion()
{
    if (!m_auth)
        return;
    // The sheet, not the pane, carries the deletion: a success notice stays up after the pane has turned into the
    // sign-in form.
    auto* sheet = new DeleteAccountSheet(m_scheme, *m_auth, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_deletionSheet = sheet;
    sheet->open();
}

QWidget* AccountSettingsPane::createWidget(QWidget* parent)
{
    return new AccountPane(m_scheme, AuthService::shared(), m_lockState, parent);
}

} // namespace tollvane
