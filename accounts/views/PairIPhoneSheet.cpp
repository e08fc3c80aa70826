#include "accounts/views/PairIPhoneSheet.h"

#include "design/L10n.h"
#include "design/Pal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <qrencode.h>

namespace tollvane {

using vaultcrypto::PairingPlan;

QImage PairingQRCode::image(const QString& text, int side)
{
    const QByteArray bytes = text.toUtf8();
    QRcode* code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    constexpr int quiet = 2;
    const int modules = code->width + 2 * quiet;
    const int scale = std::max(1, side / modules);
    QImage out(side, side, QImage::Format_RGB32);
    out.fill(Qt::white);
    const int offset = (side - modules * scale) / 2;
    QPainter painter(&out);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1)
                painter.fillRect(offset + (x + quiet) * scale, offset + (y + quiet) * scale, scale, scale, Qt::black);
        }
    }
    painter.end();
    QRcode_free(code);
    return out;
}

QString PairingCopy::text(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Pairing"), QString::fromUtf8(english));
}

QString PairingCopy::blockedTitle(PairingPlan::MacBlocker reason)
{
    switch (reason) {
    case PairingPlan::MacBlocker::notSignedIn:
        return text("pairing.blocked.signedOut.title", "Sign in to pair a phone");
    case PairingPlan::MacBlocker::vaultNotSetUp:
        return text("pairing.blocked.noVaultKey.title", "Turn on Encryption Mode first");
    case PairingPlan::MacBlocker::vaultLocked:
        break;
    }
    return text("pairing.blocked.locked.title", "Unlock your vault first");
}

QString PairingCopy::blockedBody(PairingPlan::MacBlocker reason)
{
    switch (reason) {
    case PairingPlan::MacBlocker::notSignedIn:
        return text("pairing.blocked.signedOut.body",
            "Pairing hands the code to your own account, so both devices need to be the same one. Sign in on this "
            "Mac, then come back here.");
    case PairingPlan::MacBlocker::vaultNotSetUp:
        return text("pairing.blocked.noVaultKey.body",
            "Encryption Mode is not set up on this Mac yet, so there is no key here to send your iPhone. Turn it on "
            "in Settings, then come back and pair.");
    case PairingPlan::MacBlocker::vaultLocked:
        break;
    }
    return text("pairing.blocked.locked.body",
        "Your notes are locked right now, so this Mac cannot read the key it would send. Unlock the vault, then come "
        "back and pair.");
}

QString PairingCopy::countdown(int seconds)
{
    const int s = std::max(0, seconds);
    return QString::asprintf("%d:%02d", s / 60, s % 60);
}

PairIPhoneSheet::PairIPhoneSheet(
    ColorScheme scheme, AuthService& auth, PairingDriver::LockState lockState, QWidget* parent)
    : QDialog(parent)
    , m_scheme(scheme)
    , m_driver(new PairingDriver(auth, std::move(lockState), this))
{
    setObjectName(QStringLiteral("pairIPhoneSheet"));
    setWindowTitle(PairingCopy::text("pairing.sheet.title", "Pair your iPhone"));
    setModal(true);
    const Pal pal(scheme);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, pal.panel);
    p.setColor(QPalette::WindowText, pal.ink);
    setPalette(p);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(14);
    auto* title = new QLabel(PairingCopy::text("pairing.sheet.title", "Pair your iPhone"));
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(pal.ink.name()));
    v->addWidget(title);
    m_content = new QWidget;
    // 420 wide with its margins; the height follows the state, never below what the content needs.
    m_content->setFixedWidth(380);
    v->setSizeConstraint(QLayout::SetFixedSize);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_content);

    auto* buttons = new QHBoxLayout;
    m_newCode = new QPushButton(PairingCopy::text("pairing.expired.regenerateButton", "Show a new code"));
    m_newCode->setObjectName(QStringLiteral("pairingNewCode"));
    m_newCode->setAutoDefault(false);
    m_done = new QPushButton(PairingCopy::text("pairing.close.button", "Done"));
    m_done->setObjectName(QStringLiteral("pairingDone"));
    m_done->setDefault(true);
    buttons->addWidget(m_newCode);
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    v->addLayout(buttons);
    connect(m_newCode, &QPushButton::clicked, m_driver, &PairingDriver::newCode);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_driver, &PairingDriver::changed, this, &PairIPhoneSheet::render);
    render();
}

PairIPhoneSheet::~PairIPhoneSheet() = default;

void PairIPhoneSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_started) {
        m_started = true;
        m_driver->run();
    }
}

void PairIPhoneSheet::done(int result)
{
    m_driver->deleteRowIfNeeded();
    QDialog::done(result);
}

void PairIPhoneSheet::render()
{
    const Pal pal(m_scheme);
    const PairingPlan::MacState state = m_driver->state();
    const QString softStyle = QStringLiteral("font-size: 11px; color: %1;").arg(pal.soft.name());
    const QString inkStyle = QStringLiteral("font-size: 13px; font-weight: 600; color: %1;").arg(pal.ink.name());
    using Case = PairingPlan::MacState::Case;

    // The live code keeps its widgets between ticks; only the countdown line changes.
    if (state.kind == Case::showing && m_countdown && m_content->property("showing").toBool()) {
        m_countdown->setText(PairingCopy::text("pairing.showing.expiresIn", "Expires in %@")
                                 .replace(QStringLiteral("%@"), PairingCopy::countdown(m_driver->secondsRemaining())));
        return;
    }
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_countdown = nullptr;
    m_content->setProperty("showing", false);
    const auto explanation = [&](const QString& title, const QString& body) {
        auto* t = new QLabel(title);
        t->setObjectName(QStringLiteral("pairingExplanationTitle"));
        t->setStyleSheet(inkStyle);
        auto* b = new QLabel(body);
        b->setObjectName(QStringLiteral("pairingExplanationBody"));
        b->setWordWrap(true);
        b->setStyleSheet(softStyle);
        m_contentLayout->setSpacing(6);
        m_contentLayout->addWidget(t);
        m_contentLayout->addWidget(b);
    };
    switch (state.kind) {
    case Case::blocked:
        explanation(PairingCopy::blockedTitle(state.blocker), PairingCopy::blockedBody(state.blocker));
        break;
    case Case::preparing: {
        auto* line = new QLabel(QStringLiteral("⏳ ") + PairingCopy::text("pairing.preparing.label", "Making a code"));
        line->setObjectName(QStringLiteral("pairingPreparing"));
        line->setAlignment(Qt::AlignCenter);
        line->setMinimumHeight(220);
        line->setStyleSheet(softStyle);
        m_contentLayout->addWidget(line);
        break;
    }
    case Case::paired:
        explanation(PairingCopy::text("pairing.paired.title", "Paired"),
            PairingCopy::text("pairing.paired.body",
                "Your iPhone has the key and can read your notes. This code is used up, and a new one is needed for "
                "any other device."));
        break;
    case Case::failed:
        explanation(PairingCopy::text("pairing.failed.title", "Could not reach Tollvane"),
            PairingCopy::text("pairing.failed.body", "Check your connection and try again. Nothing was sent."));
        break;
    case Case::expired:
        explanation(PairingCopy::text("pairing.expired.title", "This code expired"),
            PairingCopy::text("pairing.expired.body",
                "Codes last five minutes so a photo of one cannot be used later. Ask for a new code and scan it now."));
        break;
    case Case::showing: {
        m_content->setProperty("showing", true);
        m_contentLayout->setSpacing(10);
        auto* body = new QLabel(PairingCopy::text("pairing.sheet.body",
            "Open Tollvane on your iPhone, tap Pair, and point its camera at this code. The code only works on this "
            "Mac's account, and only once."));
        body->setWordWrap(true);
        body->setStyleSheet(softStyle);
        m_contentLayout->addWidget(body);
        if (const auto& minted = m_driver->minted()) {
            const QImage qr = PairingQRCode::image(minted->qrText, 220);
            if (!qr.isNull()) {
                auto* image = new QLabel;
                image->setObjectName(QStringLiteral("pairingQRCode"));
                image->setPixmap(QPixmap::fromImage(qr));
                image->setFixedSize(220, 220);
                image->setAccessibleName(PairingCopy::text("pairing.sheet.title", "Pair your iPhone"));
                m_contentLayout->addWidget(image, 0, Qt::AlignHCenter);
            }
        }
        m_countdown = new QLabel;
        m_countdown->setObjectName(QStringLiteral("pairingCountdown"));
        m_countdown->setStyleSheet(softStyle);
        m_countdown->setText(PairingCopy::text("pairing.showing.expiresIn", "Expires in %@")
                                 .replace(QStringLiteral("%@"), PairingCopy::countdown(m_driver->secondsRemaining())));
        m_contentLayout->addWidget(m_countdown);
        if (const auto& minted = m_driver->minted()) {
            auto* fingerprint = new QLabel(PairingCopy::text("pairing.showing.fingerprint", "Key fingerprint %@")
                                               .replace(QStringLiteral("%@"), minted->fingerprint));
            fingerprint->setObjectName(QStringLiteral("pairingFingerprint"));
            fingerprint->setStyleSheet(
                QStringLiteral("font-family: monospace; font-size: 11px; color: %1;").arg(pal.ink.name()));
            auto* helper = new QLabel(PairingCopy::text(
                "pairing.showing.fingerprintHelper", "Your iPhone shows the same characters when it finishes."));
            helper->setStyleSheet(QStringLiteral("font-size: 10px; color: %1;").arg(pal.soft.name()));
            m_contentLayout->addWidget(fingerprint);
            m_contentLayout->addWidget(helper);
        }
        break;
    }
    }
    m_newCode->setVisible(state.kind == Case::failed || state.kind == Case::expired);
    adjustSize();
}

} // namespace tollvane
