#include "VaultCrypto/views/VaultTwinConflictPanel.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "design/QuietPal.h"
#include "foundation/OffMainThread.h"
#include "packages/TollvaneVaultCrypto/VaultStraySealed.h"
#include "services/ShellLog.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

using vaultcrypto::VaultTwinConflictRecovery;

namespace {

QLabel* colored(QLabel* l, const QColor& color)
{
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

} // namespace

VaultTwinConflictPanel::VaultTwinConflictPanel(VaultTwinConflictRecovery::Offer offer, QString vaultRoot,
    SecureBytes masterKey, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_offer(std::move(offer))
    , m_vaultRoot(std::move(vaultRoot))
    , m_masterKey(std::move(masterKey))
{
    setObjectName(QStringLiteral("vaultTwinConflictPanel"));
    // Its button in the appearance's colours, whatever the sheet around it gives (the toolkit's is light).
    setPalette(quietWidgetPalette(scheme));
    const QuietPal pal(scheme);
    // Callout, caption or monospaced caption lines in the secondary colour.
    const auto secondary = [&](const QString& text, int pixels, QFont font = QFont()) {
        auto* l = new QLabel(text);
        font.setPixelSize(pixels);
        l->setFont(font);
        l->setWordWrap(true);
        return colored(l, pal.soft);
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QLabel(VaultUnlockCopy::twinTitle());
    QFont font = heading->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(colored(heading, pal.ink));
    m_movedLabel = secondary(VaultUnlockCopy::twinMoved(), 12);
    column->addWidget(m_movedLabel);
    m_body = secondary(VaultUnlockCopy::twinBody(), 12);
    column->addWidget(m_body);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(2);
    const auto listing = m_offer.listed(5);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const QString& path : listing.shown) {
        auto* line = secondary(path, 10, mono);
        line->setWordWrap(false);
        line->setToolTip(path);
        line->setText(line->fontMetrics().elidedText(path, Qt::ElideMiddle, 360));
        m_listLayout->addWidget(line);
    }
    if (listing.hiddenCount >= 1)
        m_listLayout->addWidget(secondary(VaultUnlockCopy::twinMore(listing.hiddenCount), 10));
    column->addWidget(m_list);
    m_messageLabel = secondary(QString(), 12);
    column->addWidget(m_messageLabel);
    m_button = new QPushButton(VaultUnlockCopy::moveButton());
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (confirm())
            runConfirmedMove();
    });
    column->addWidget(m_button, 0, Qt::AlignLeft);
    applyState();
}

QStringList VaultTwinConflictPanel::listedLines() const
{
    QStringList out;
    for (int i = 0; i < m_listLayout->count(); ++i)
        if (auto* l = qobject_cast<QLabel*>(m_listLayout->itemAt(i)->widget()))
            out << (l->toolTip().isEmpty() ? l->text() : l->toolTip());
    return out;
}

bool VaultTwinConflictPanel::confirm()
{
    if (confirmation)
        return confirmation();
    QMessageBox box(QMessageBox::Question, VaultUnlockCopy::moveConfirmTitle(), VaultUnlockCopy::moveConfirmTitle(),
        QMessageBox::NoButton, this);
    box.setInformativeText(VaultUnlockCopy::twinConfirmBody());
    QPushButton* move = box.addButton(VaultUnlockCopy::moveConfirm(), QMessageBox::AcceptRole);
    box.addButton(VaultUnlockCopy::moveCancel(), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == move;
}

void VaultTwinConflictPanel::applyState()
{
    m_movedLabel->setVisible(m_moved);
    m_body->setVisible(!m_moved);
    m_list->setVisible(!m_moved);
    m_button->setVisible(!m_moved);
    m_button->setEnabled(!m_working);
    m_messageLabel->setVisible(!m_moved && m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));
}

void VaultTwinConflictPanel::runConfirmedMove()
{
    if (m_working || m_moved)
        return;
    m_working = true;
    applyState();
    const QString stamp = vaultcrypto::VaultStraySealedBackup::stamp(QDateTime::currentDateTime());
    OffMainThread::onPool<VaultTwinConflictRecovery::Outcome>(
        this,
        [root = m_vaultRoot, key = m_masterKey, direction = m_offer.direction, stamp] {
            return VaultTwinConflictRecovery::performConfirmed(root, key, direction, stamp);
        },
        [this](VaultTwinConflictRecovery::Outcome outcome) {
            m_working = false;
            ShellLog::write(QStringLiteral("vault twin recovery: move sealed copies, outcome=%1")
                                .arg(VaultTwinConflictRecovery::toRaw(outcome)));
            if (outcome == VaultTwinConflictRecovery::Outcome::partial) {
                m_message = VaultUnlockCopy::twinStillConflict();
            } else {
                m_moved = true;
                m_message.reset();
            }
            applyState();
            emit moveFinished();
        });
}

} // namespace tollvane
