#include "VaultCrypto/views/VaultUnlockView.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "VaultCrypto/VaultUnlockService.h"
#include "VaultCrypto/views/RecoveryPhraseUnlockView.h"
#include "VaultCrypto/views/VaultQuietStyles.h"
#include "VaultCrypto/views/VaultUnlockCard.h"
#include "design/QuietPal.h"
#include "foundation/OffMainThread.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tollvane {

using Phase = VaultUnlockPresentation::Phase;
using vaultcrypto::VaultUnlockAttempt;

namespace {

// The application's picture, 76 by 76, with a padlock badge over its bottom trailing corner.
class UnlockIcon : public QWidget {
public:
    explicit UnlockIcon(ColorScheme scheme)
        : m_scheme(scheme)
    {
        setFixedSize(76 + 12, 76 + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QIcon icon = window()->windowIcon().isNull() ? QApplication::windowIcon() : window()->windowIcon();
        const QRect picture(6, 0, 76, 76);
        if (!icon.isNull())
            icon.paint(&p, picture);
        else
            p.fillRect(picture, pal.panel);
        // The badge: a disc of panelSub, moved 6 right and 6 down from the corner, with the padlock drawn in soft.
        const QRectF disc(picture.right() - 28 + 6, picture.bottom() - 28 + 6, 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.panelSub);
        p.drawEllipse(disc);
        VaultPadlockGlyph::paint(p, disc.adjusted(5, 5, -5, -5), pal.soft);
    }

private:
    ColorScheme m_scheme;
};

} // namespace

VaultUnlockView::VaultUnlockView(QString vaultRoot, std::function<void()> onUnlocked,
    vaultcrypto::VaultUnlockFlow::Environment environment, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_vaultRoot(std::move(vaultRoot))
    , m_onUnlocked(std::move(onUnlocked))
    , m_environment(environment)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("vaultUnlock"));
    setMinimumSize(420, 380);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QuietPal(scheme).canvas);
    setPalette(palette);
    m_pages = new QStackedLayout(this);
    m_cardPage = new QWidget;
    m_cardPage->setFocusPolicy(Qt::ClickFocus);
    auto* content = makeCard(scheme);
    VaultUnlockCard::install(m_cardPage, content, 360, scheme);
    m_pages->addWidget(m_cardPage);
    applyState();
}

QWidget* VaultUnlockView::makeCard(ColorScheme scheme)
{
    auto* content = new QWidget;
    auto* column = VaultUnlockCard::column(content, 18);
    column->setContentsMargins(8, 8, 8, 8);
    auto* icon = new UnlockIcon(scheme);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(VaultUnlockCard::title(VaultUnlockCopy::unlockTitle(), scheme), 0, Qt::AlignHCenter);
    m_password = new VaultQuietField(scheme);
    m_password->setObjectName(QStringLiteral("vaultPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(VaultUnlockCopy::password());
    m_password->setMinimumWidth(280);
    m_password->setMaximumWidth(280);
    connect(m_password, &QLineEdit::textChanged, this, &VaultUnlockView::applyState);
    connect(m_password, &QLineEdit::returnPressed, this, &VaultUnlockView::submit);
    column->addWidget(m_password, 0, Qt::AlignHCenter);
    m_error = VaultUnlockCard::errorLine(280, scheme);
    column->addWidget(m_error, 0, Qt::AlignHCenter);
    m_spinner = new VaultSpinner(scheme, 16);
    m_unlock = new VaultQuietPrimaryButton(VaultUnlockCopy::unlockTitle(), scheme);
    m_unlock->setObjectName(QStringLiteral("vaultUnlockButton"));
    connect(m_unlock, &QPushButton::clicked, this, &VaultUnlockView::submit);
    column->addLayout(VaultUnlockCard::buttonRow(m_spinner, m_unlock));
    m_biometric = vaultQuietLinkButton(VaultUnlockCopy::biometric(), scheme);
    column->addWidget(m_biometric, 0, Qt::AlignHCenter);
    m_recovery = vaultQuietLinkButton(VaultUnlockCopy::recoveryLink(), scheme);
    m_recovery->setObjectName(QStringLiteral("vaultRecoveryLink"));
    connect(m_recovery, &QPushButton::clicked, this, &VaultUnlockView::showRecovery);
    column->addWidget(m_recovery, 0, Qt::AlignHCenter);
    return content;
}

VaultUnlockPresentation::State VaultUnlockView::presentation() const
{
    return VaultUnlockPresentation::state(m_phase, m_password->text(), vaultcrypto::VaultUnlockFlow::surface(m_environment));
}

void VaultUnlockView::applyState()
{
    const auto state = presentation();
    m_password->setVisible(state.offersPasswordField);
    m_password->setEnabled(!state.isAttempting);
    m_error->setText(state.errorText.value_or(QString()));
    m_error->setVisible(state.errorText.has_value());
    m_spinner->setVisible(state.isAttempting);
    m_unlock->setText(state.primaryButtonTitle);
    m_unlock->setEnabled(!state.submitDisabled);
    m_unlock->updateGeometry();
    m_biometric->setVisible(state.offersBiometricButton);
    m_recovery->setVisible(state.offersRecoveryPhrase);
}

void VaultUnlockView::submit()
{
    if (presentation().submitDisabled)
        return;
    // The field is disabled while the attempt runs: the keyboard waits on the card meanwhile instead of moving on
    // to the recovery link, where a typed space would open the recovery view.
    const bool typing = m_password->hasFocus();
    if (typing)
        m_cardPage->setFocus(Qt::OtherFocusReason);
    m_phase = Phase::attempting;
    applyState();
    // The typed text as UTF-8, untrimmed; the only plain copy is wiped at once.
    QByteArray utf8 = m_password->text().toUtf8();
    SecureBytes password(utf8);
    secureWipe(utf8.data(), std::size_t(utf8.size()));
    OffMainThread::onPool<VaultUnlockAttempt::Outcome::Case>(
        this, [password, root = m_vaultRoot] { return VaultUnlockService::attemptUnlock(password, root).kind; },
        [this](VaultUnlockAttempt::Outcome::Case outcome) {
            switch (outcome) {
            case VaultUnlockAttempt::Outcome::Case::unlocked:
                m_password->clear();
                m_phase = Phase::idle;
                break;
            case VaultUnlockAttempt::Outcome::Case::wrongPassword:
                m_password->clear();
                m_phase = Phase::wrongPassword;
                break;
            case VaultUnlockAttempt::Outcome::Case::malformedKeyFile:
                m_phase = Phase::malformedKeyFile;
                break;
            }
            applyState();
            if (m_cardPage->hasFocus())
                m_password->setFocus(Qt::OtherFocusReason);
            emit attemptFinished();
            if (outcome == VaultUnlockAttempt::Outcome::Case::unlocked && m_onUnlocked)
                m_onUnlocked();
        });
}

void VaultUnlockView::showRecovery()
{
    if (m_recoveryView)
        return;
    // Fresh each time; the card keeps its password and phase meanwhile.
    m_recoveryView = new RecoveryPhraseUnlockView(
        m_vaultRoot,
        [this] {
            closeRecovery();
            if (m_onUnlocked)
                m_onUnlocked();
        },
        [this] { closeRecovery(); }, m_scheme);
    m_pages->addWidget(m_recoveryView);
    m_pages->setCurrentWidget(m_recoveryView);
}

void VaultUnlockView::closeRecovery()
{
    if (!m_recoveryView)
        return;
    m_pages->setCurrentWidget(m_cardPage);
    m_pages->removeWidget(m_recoveryView);
    m_recoveryView->deleteLater();
    m_recoveryView = nullptr;
}

} // namespace tollvane
