#include "app/VaultLockPlaceholders.h"
#include "VaultCrypto/views/VaultQuietStyles.h"
#include "app/VaultStrayRecovery.h"
#include "design/L10n.h"
#include "design/QuietPal.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OffMainThread.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultLocation.h"
#include "vault/VaultSessionEvents.h"

#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

std::optional<QString> vaultRoot()
{
    return VaultLocation::root();
}

QVBoxLayout* placeholderLayout(QWidget* view, ColorScheme scheme)
{
    view->setMinimumSize(420, 380);
    view->setAutoFillBackground(true);
    // The appearance's own colours: ink titles and soft callouts on the canvas, and its buttons (the move button
    // was a white box in the dark).
    const QuietPal pal(scheme);
    QPalette palette = quietWidgetPalette(scheme);
    palette.setColor(QPalette::Window, pal.canvas);
    palette.setColor(QPalette::WindowText, pal.ink);
    palette.setColor(QPalette::PlaceholderText, pal.soft);
    view->setPalette(palette);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignCenter);
    return layout;
}

QLabel* symbol(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(40);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* title(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(17);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QLabel* callout(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // A fixed width, so every wrapped line gets its height.
    label->setFixedWidth(340);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString encryption(const char* key, const char* text)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Encryption"), QString::fromUtf8(text));
}

QString library(const char* key, const char* text)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(text));
}

} // namespace

VaultLockedPlaceholderView::VaultLockedPlaceholderView(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = placeholderLayout(this, scheme);
    // Drawn, not a text glyph: desktop fonts may carry no emoji.
    layout->addWidget(new VaultPadlockGlyph(palette().color(QPalette::PlaceholderText), 40), 0, Qt::AlignHCenter);
    layout->addWidget(title(encryption("encryption.unlock.title", "Unlock your vault")));
}

VaultOrphanSealedPlaceholderView::VaultOrphanSealedPlaceholderView(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = placeholderLayout(this, scheme);
    layout->addWidget(symbol(QStringLiteral("?")));
    layout->addWidget(title(encryption("encryption.orphan.title", "These notes came from a different vault")));
    layout->addWidget(callout(encryption("encryption.orphan.body",
                          "The notes in this folder are locked with a key from a different vault, and there is no key "
                          "file here to open them. Open the vault they came from, or copy its key file into this "
                          "folder, to read them.")),
        0, Qt::AlignHCenter);
    m_explain = callout(library("library.vault_recovery.explain",
        "Every sealed file here also has a plain copy. Do this only if you turned encryption off. If you turned "
        "encryption on, on another Mac, wait for sync to finish."));
    layout->addWidget(m_explain, 0, Qt::AlignHCenter);
    m_button = new QPushButton(library("library.vault_recovery.button", "Move sealed copies to a backup folder"));
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    m_stillLockedLabel = callout(QString());
    layout->addWidget(m_stillLockedLabel, 0, Qt::AlignHCenter);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (confirm())
            runConfirmedRecovery();
    });
    applyState();
    // Once shown: on the next turn of the event loop.
    QMetaObject::invokeMethod(this, &VaultOrphanSealedPlaceholderView::checkOffer, Qt::QueuedConnection);
}

bool VaultOrphanSealedPlaceholderView::confirm()
{
    if (confirmation)
        return confirmation();
    QMessageBox box(QMessageBox::Question, library("library.vault_recovery.confirm_title", "Move the sealed copies?"),
        library("library.vault_recovery.confirm_title", "Move the sealed copies?"), QMessageBox::NoButton, this);
    box.setInformativeText(library("library.vault_recovery.confirm_body",
        "Tollvane moves each sealed file to .tollvane/stray-encrypted-copies in this folder. It does not delete or "
        "replace a file. Then the notes open with their plain copies."));
    QPushButton* move = box.addButton(library("library.vault_recovery.confirm_move", "Move"), QMessageBox::AcceptRole);
    box.addButton(library("library.vault_recovery.cancel", "Cancel"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == move;
}

void VaultOrphanSealedPlaceholderView::applyState()
{
    m_explain->setVisible(m_offered);
    m_button->setVisible(m_offered);
    m_button->setEnabled(!m_working);
    m_stillLockedLabel->setVisible(m_stillLocked.has_value());
    m_stillLockedLabel->setText(m_stillLocked.value_or(QString()));
}

void VaultOrphanSealedPlaceholderView::checkOffer()
{
    const auto root = vaultRoot();
    if (!root) {
        m_offered = false;
        applyState();
        emit offerChecked();
        return;
    }
    OffMainThread::onPool<bool>(
        this, [r = *root] { return VaultStrayRecovery::offered(r); },
        [this](bool offered) {
            m_offered = offered;
            applyState();
            emit offerChecked();
        });
}

void VaultOrphanSealedPlaceholderView::runConfirmedRecovery()
{
    const auto root = vaultRoot();
    if (!root || m_working)
        return;
    m_working = true;
    applyState();
    const QString stamp = VaultStrayRecovery::stamp(QDateTime::currentDateTime());
    OffMainThread::onPool<VaultStrayRecovery::Outcome>(
        this, [r = *root, stamp] { return VaultStrayRecovery::performConfirmed(r, stamp); },
        [this](VaultStrayRecovery::Outcome outcome) {
            m_working = false;
            ShellLog::write(QStringLiteral("vault recovery: move sealed copies, outcome=%1")
                                .arg(VaultStrayRecovery::toRaw(outcome)));
            if (outcome == VaultStrayRecovery::Outcome::opened) {
                VaultSessionEvents::shared().announceResolved();
                VaultChangeSequence::announce();
            } else {
                if (outcome == VaultStrayRecovery::Outcome::stillLocked)
                    m_stillLocked = library("library.vault_recovery.still_locked",
                        "Some sealed files did not move. The notes stay locked.");
                checkOffer();
            }
            applyState();
            emit recoveryFinished();
        });
}

} // namespace tollvane
