#include "settings/views/PrivacyCard.h"

#include "VaultCrypto/VaultEncryptionCopy.h"
#include "VaultCrypto/VaultLockGateModel.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "VaultCrypto/views/EncryptionSheetHost.h"
#include "VaultCrypto/views/VaultQuietStyles.h"
#include "design/Brand.h"
#include "design/L10n.h"
#include "design/QuietPal.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/EvalCaptureLog.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "foundation/NotificationCenter.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultRelock.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "design/views/QuietViews.h"
#include "settings/views/SettingsControlKit.h"
#include "settings/views/SettingsQuietViews.h"
#include "vault/VaultSessionEvents.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

using Style = SettingsQuietStyle;
using vaultcrypto::VaultRelockPolicyChoice;

constexpr char kRelockRequested[] = "tollvaneVaultRelockRequested";

QString encryptionText(const char* key, const char* english)
{
    return VaultUnlockCopy::encryption(key, english);
}

QWidget* privacyRow(QWidget* parent, int spacing, QHBoxLayout** layout)
{
    auto* w = new QWidget(parent);
    *layout = new QHBoxLayout(w);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return w;
}

} // namespace

void DictationHistoryClear::run(const QString& historyDir, const QString& evalCaptureDir)
{
    // Each on its own log's queue, so neither can interleave with an append; what they report is not shown.
    DictationHistoryLog {historyDir}.clear();
    EvalCaptureLog(evalCaptureDir).clear();
}

void DictationHistoryClear::runDefault()
{
    run(DictationHistoryLog::defaultDir(), EvalCaptureLog::defaultDir());
}

EncryptionRowPlan::State EncryptionRowPlan::state(
    bool hasRoot, bool keyFileExists, const vaultcrypto::VaultLockState& lock)
{
    if (!hasRoot || !keyFileExists)
        return State::off;
    return lock.kind() == vaultcrypto::VaultLockState::Case::unlocked && lock.key() ? State::onUnlocked
                                                                                  : State::onLocked;
}

EncryptionRowPlan::State EncryptionRowPlan::current()
{
    const std::optional<QString> root = VaultLockGateModel::configuredRoot();
    return state(root.has_value(), root && vaultcrypto::VaultKeyFile::exists(*root),
        vaultcrypto::VaultCryptoSession::current());
}

EncryptionBlock::EncryptionBlock(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("encryptionBlock"));
    const QuietPal pal(scheme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(Style::divider(pal, this));
    QVBoxLayout* block = Style::labeledBlock(
        column, encryptionText("encryption.feature.name", "Encryption Mode"), VaultEncryptionCopy::settingsRowBody(), pal, this);

    QHBoxLayout* offRow;
    QWidget* off = privacyRow(this, 10, &offRow);
    m_enable = new QPushButton(encryptionText("encryption.enable.button", "Turn on Encryption"), off);
    m_enable->setObjectName(QStringLiteral("encryptionEnable"));
    m_enable->setCursor(Qt::PointingHandCursor);
    offRow->addWidget(m_enable);
    offRow->addStretch(1);
    block->addWidget(off);
    connect(m_enable, &QPushButton::clicked, this, [this] {
        if (QDialog* sheet = EncryptionSheetHost::presentEnable(window(), m_scheme))
            present(sheet);
    });

    m_on = new QWidget(this);
    auto* on = new QVBoxLayout(m_on);
    on->setContentsMargins(0, 0, 0, 0);
    on->setSpacing(10);
    // The padlock and its sentence, then the buttons: beside them where the card is wide enough, under them
    // where it is not (beside a panel).
    auto* status = new QWidget(m_on);
    status->setObjectName(QStringLiteral("encryptionStatusRow"));
    auto* statusRow = new QuietStackingRow(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(10);
    QHBoxLayout* sentenceRow;
    QWidget* sentence = privacyRow(status, 10, &sentenceRow);
    sentenceRow->addWidget(new VaultPadlockGlyph(Brand::mint(), 14, sentence));
    QLabel* statusText = Style::label(
        encryptionText("encryption.enabled.status", "Encryption is on for this vault."), 13, QFont::Normal, pal.ink, sentence);
    statusText->setObjectName(QStringLiteral("encryptionStatus"));
    statusText->setWordWrap(false);
    sentenceRow->addWidget(statusText, 1);
    statusRow->addWidget(sentence, 1);
    QHBoxLayout* buttonRow;
    QWidget* buttons = privacyRow(status, 10, &buttonRow);
    m_lockNow = new QPushButton(encryptionText("encryption.lockNow.button", "Lock Now"), buttons);
    m_lockNow->setObjectName(QStringLiteral("encryptionLockNow"));
    m_turnOff = new QPushButton(encryptionText("encryption.exit.title", "Turn off Encryption Mode"), buttons);
    m_turnOff->setObjectName(QStringLiteral("encryptionTurnOffRow"));
    for (QPushButton* b : {m_lockNow, m_turnOff}) {
        b->setCursor(Qt::PointingHandCursor);
        buttonRow->addWidget(b);
    }
    buttonRow->addStretch(1);
    statusRow->addWidget(buttons);
    on->addWidget(status);
    m_lockedHint = Style::label(
        encryptionText("encryption.exit.lockedHint", "Unlock your vault to turn off encryption."), 11, QFont::Normal, pal.soft, m_on);
    m_lockedHint->setObjectName(QStringLiteral("encryptionLockedHint"));
    on->addWidget(m_lockedHint);
    auto* relock = new QVBoxLayout;
    relock->setSpacing(4);
    relock->addWidget(Style::label(
        encryptionText("encryption.relock.sectionLabel", "When to relock your vault"), 11, QFont::Normal, pal.soft, m_on));
    m_relock = new QComboBox(m_on);
    m_relock->setObjectName(QStringLiteral("encryptionRelockPicker"));
    for (const VaultRelockPolicyChoice::Case choice : VaultRelockPolicyChoice::allCases())
        m_relock->addItem(VaultEncryptionCopy::relockChoiceLabel(choice), VaultRelockPolicyChoice::rawValue(choice));
    m_relock->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    relock->addWidget(m_relock, 0, Qt::AlignLeft);
    relock->addWidget(Style::label(encryptionText("encryption.relock.disclosure",
                                       "A longer window keeps the key that decrypts your notes in memory for longer."),
        10.5, QFont::Normal, pal.soft, m_on));
    on->addLayout(relock);
    block->addWidget(m_on);

    // Lock Now asks; the vault session relocks and announces it, and the block follows that announcement.
    connect(m_lockNow, &QPushButton::clicked, this,
        [] { NotificationCenter::shared().post(QString::fromLatin1(kRelockRequested)); });
    connect(m_turnOff, &QPushButton::clicked, this, [this] {
        if (QDialog* sheet = EncryptionSheetHost::presentDisable(window(), m_scheme))
            present(sheet);
    });
    // Only a pick writes: showing the stored choice (an unknown one shows the default) writes nothing.
    m_relock->setCurrentIndex(int(VaultRelockPolicyChoice::allCases().indexOf(
        VaultRelockPolicyChoice::choice(std::optional<QString>(Prefs::vaultRelockPolicy())))));
    connect(m_relock, &QComboBox::activated, this, [this](int index) {
        Prefs::d().set(QString::fromLatin1(PrefsKey::vaultRelockPolicy), m_relock->itemData(index).toString());
    });
    connect(&VaultSessionEvents::shared(), &VaultSessionEvents::relocked, this, &EncryptionBlock::rebuild,
        Qt::QueuedConnection);
    connect(&VaultSessionEvents::shared(), &VaultSessionEvents::resolved, this, &EncryptionBlock::rebuild,
        Qt::QueuedConnection);
    rebuild();
}

void EncryptionBlock::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    rebuild();
}

void EncryptionBlock::present(QDialog* sheet)
{
    m_sheet = sheet;
    // However it closes, the row is read again from the key file and the lock state.
    connect(sheet, &QObject::destroyed, this, &EncryptionBlock::rebuild, Qt::QueuedConnection);
}

void EncryptionBlock::rebuild()
{
    using State = EncryptionRowPlan::State;
    m_state = EncryptionRowPlan::current();
    m_enable->parentWidget()->setVisible(m_state == State::off);
    m_enable->setEnabled(VaultLockGateModel::configuredRoot().has_value());
    m_on->setVisible(m_state != State::off);
    m_lockNow->setVisible(m_state == State::onUnlocked);
    m_turnOff->setEnabled(m_state == State::onUnlocked);
    m_lockedHint->setVisible(m_state == State::onLocked);
}

PrivacyCard::PrivacyCard(ColorScheme scheme, PrivacyCardHost host, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("privacyCard"));
    const QuietPal pal(scheme);
    QWidget* card = nullptr;
    QVBoxLayout* column = Style::cardColumn(this, scheme, 14, &card);
    column->addWidget(
        Style::label(Style::text("settings.privacy.section_label", "Privacy"), 13, QFont::DemiBold, pal.ink, card));

    const auto makeSwitch = [&](QVBoxLayout* block, const QString& title, const char* name) {
        auto* s = new QuietSwitch(m_scheme, card);
        s->setObjectName(QString::fromLatin1(name));
        s->setAccessibleName(title);
        block->addWidget(s, 0, Qt::AlignLeft);
        return s;
    };

    const QString shareTitle = Style::text("settings.privacy.share_analytics_title", "Share anonymous usage analytics");
    QVBoxLayout* share = Style::labeledBlock(column, shareTitle,
        Style::text("settings.privacy.share_analytics_helper_base",
            "Helps us see which features people use and catch crashes, never your dictation text or notes. Off "
            "anytime, no effect on how Tollvane works. ")
            + L10n::string(QStringLiteral("disclosures.settings_analytics_default_note"), QStringLiteral("Disclosures"),
                QStringLiteral("On by default. You can turn this off here at any time.")),
        pal, card);
    m_analytics = makeSwitch(share, shareTitle, "shareAnalyticsSwitch");
    m_analytics->setChecked(!Prefs::analyticsOptOut());
    connect(m_analytics, &QuietSwitch::toggled, this, [](bool on) { Analytics::shared().setSharingEnabled(on); });

    if (Prefs::evalCaptureDevUnlocked()) {
        const QString evalTitle
            = Style::text("settings.privacy.eval_capture_title", "Save dictations locally to improve accuracy");
        QVBoxLayout* eval = Style::labeledBlock(column, evalTitle,
            Style::text("settings.privacy.eval_capture_helper",
                "Keeps a local-only copy of each dictation's raw transcript and cleaned result in eval-capture.jsonl "
                "so accuracy can be measured and improved. Never leaves your Mac, never uploaded. Off by default."),
            pal, card);
        m_evalCapture = makeSwitch(eval, evalTitle, "evalCaptureSwitch");
        m_evalCapture->setChecked(Prefs::evalCaptureEnabled());
        connect(m_evalCapture, &QuietSwitch::toggled, this, [](bool on) {
            Prefs::d().set(QString::fromLatin1(PrefsKey::evalCaptureEnabled), on);
            if (Analytics::shared().isConfigured())
                Analytics::shared().capture(AnalyticsEvent::evalCaptureToggled(on));
        });
    }

    QVBoxLayout* clear = Style::labeledBlock(column,
        Style::text("settings.privacy.clear_history_title", "Clear dictation history"),
        Style::text("settings.privacy.clear_history_helper",
            "Deletes every locally saved dictation transcript from this Mac. New dictations keep saving to history "
            "normally afterward."),
        pal, card);
    QHBoxLayout* clearRow;
    QWidget* clearLine = privacyRow(card, 10, &clearRow);
    m_clear = new QPushButton(Style::text("settings.privacy.clear_history_title", "Clear dictation history"), clearLine);
    m_clear->setObjectName(QStringLiteral("clearDictationHistory"));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(Brand::coral().name()));
    clearRow->addWidget(m_clear);
    m_cleared = Style::label(
        Style::text("settings.privacy.clear_history_cleared", "Dictation history cleared."), 11, QFont::Normal, pal.soft, clearLine);
    m_cleared->setObjectName(QStringLiteral("dictationHistoryCleared"));
    m_cleared->hide();
    clearRow->addWidget(m_cleared);
    clearRow->addStretch(1);
    clear->addWidget(clearLine);
    connect(m_clear, &QPushButton::clicked, this, &PrivacyCard::confirmClear);

    column->addWidget(Style::divider(pal, card));

    // The paste road as this session gives it: there is no grant to ask for and nothing a restart would change.
    auto* permissions = new QVBoxLayout;
    permissions->setSpacing(6);
    permissions->addWidget(
        Style::label(Style::text("settings.privacy.permissions_title", "Permissions"), 13, QFont::Medium, pal.ink, card));
    QHBoxLayout* permissionRow;
    QWidget* permissionLine = privacyRow(card, 8, &permissionRow);
    m_permissionReady = new SBSymbol(QStringLiteral("checkmark.circle.fill"), Brand::mint(), 14, permissionLine);
    m_permissionMissing = new SBSymbol(QStringLiteral("exclamationmark.triangle.fill"), Brand::coral(), 14, permissionLine);
    permissionRow->addWidget(m_permissionReady, 0, Qt::AlignTop);
    permissionRow->addWidget(m_permissionMissing, 0, Qt::AlignTop);
    m_permission = Style::label({}, 13, QFont::Normal, pal.ink, permissionLine);
    m_permission->setObjectName(QStringLiteral("pastePermissionLine"));
    permissionRow->addWidget(m_permission, 1);
    permissions->addWidget(permissionLine);
    column->addLayout(permissions);
    refreshPermission();

    m_encryption = new EncryptionBlock(scheme, card);
    column->addWidget(m_encryption);

    column->addWidget(Style::divider(pal, card));
    QHBoxLayout* linkRow;
    QWidget* links = privacyRow(card, 12, &linkRow);
    const auto link = [&](const char* key, const char* english, const QUrl& url, const char* name) {
        auto* b = new QPushButton(Style::text(key, english), links);
        b->setObjectName(QString::fromLatin1(name));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; font-size: 11px; color: %1; }")
                             .arg(pal.soft.name()));
        connect(b, &QPushButton::clicked, this, [this, url] {
            if (m_host.openURL)
                m_host.openURL(url);
            else
                QDesktopServices::openUrl(url);
        });
        linkRow->addWidget(b);
    };
    link("settings.privacy.terms_link", "Terms", m_host.termsURL, "termsLink");
    link("settings.privacy.privacy_link", "Privacy", m_host.privacyURL, "privacyLink");
    linkRow->addStretch(1);
    column->addWidget(links);
}

void PrivacyCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshPermission();
}

void PrivacyCard::refreshPermission()
{
    const PasteAccess access = m_host.pasteAccess ? m_host.pasteAccess() : PasteAccess {};
    QString text;
    switch (access.state) {
    case PasteAccess::State::granted:
        text = Style::text("settings.privacy.paste_ready", "Auto-paste ready.");
        break;
    case PasteAccess::State::unknown:
        text = Style::text("settings.privacy.paste_unknown",
            "Auto-paste may work: this desktop does not say whether it accepts the typed keys.");
        break;
    case PasteAccess::State::unavailable:
        text = Style::text("settings.privacy.paste_unavailable",
            "Auto-paste is not available here. Dictated text stays on the clipboard; paste it with Ctrl+V.");
        break;
    }
    if (!access.detail.isEmpty())
        text += QStringLiteral(" (") + access.detail + QStringLiteral(")");
    m_permission->setText(text);
    const bool ready = access.state == PasteAccess::State::granted;
    m_permissionReady->setVisible(ready);
    m_permissionMissing->setVisible(!ready);
}

void PrivacyCard::confirmClear()
{
    auto* box = new QMessageBox(QMessageBox::Warning,
        Style::text("settings.privacy.clear_history_confirm_title", "Clear dictation history?"),
        Style::text("settings.privacy.clear_history_confirm_message",
            "This permanently deletes every locally saved dictation transcript. This can't be undone."),
        QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("clearHistoryConfirm"));
    box->setPalette(quietWidgetPalette(m_scheme)); // a window of its own takes no colours from the page
    // The title is part of the dialog's text too, so it shows whatever the window manager does with the title.
    box->setInformativeText(box->text());
    box->setText(Style::text("settings.privacy.clear_history_confirm_title", "Clear dictation history?"));
    QPushButton* confirm = box->addButton(
        Style::text("settings.privacy.clear_history_confirm_button", "Clear history"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("clearHistoryConfirmButton"));
    QPushButton* cancel
        = box->addButton(Style::text("settings.support.cancel_button", "Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("clearHistoryCancelButton"));
    box->setDefaultButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        if (clicked == confirm)
            clearDictationHistory();
    });
    box->open();
}

void PrivacyCard::clearDictationHistory()
{
    DictationHistoryClear::runDefault();
    m_cleared->show();
    // Every clear schedules its own end, none is cancelled: the note goes two seconds after the first of them.
    QTimer::singleShot(2000, m_cleared, [note = m_cleared] { note->hide(); });
}

} // namespace tollvane
