#pragma once
#include "design/ColorScheme.h"
#include "platform/paste/SessionPasteKeys.h"
#include "settings/SettingsPane.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
#include <QDialog>
class QLabel;
class QPushButton;

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

class QuietSwitch;

// What the privacy card needs of the application: the legal pages, the paste road's state and the browser.
struct PrivacyCardHost {
    QUrl termsURL;
    QUrl privacyURL;
    std::function<PasteAccess()> pasteAccess; // none: the row says nothing is known
    std::function<bool(const QUrl&)> openURL; // none: the desktop's browser
};

// "Clear dictation history" deletes every local transcript: the history file is emptied on the history log's
// queue and, when there is one, the evaluation log on its own, each left an empty file of its format.
struct DictationHistoryClear {
    static void run(const QString& historyDir, const QString& evalCaptureDir);
    static void runDefault();
};

// The encryption row's state, worked out anew each time the block is built.
struct EncryptionRowPlan {
    enum class State { off, onUnlocked, onLocked };
    static State state(bool hasRoot, bool keyFileExists, const vaultcrypto::VaultLockState& lock);
    static State current(); // the configured vault and the process's lock state
};

// The encryption block of the privacy card: turning encryption on and off through the encryption sheets, Lock Now
// (the relock request the vault session answers) and the relock choice. It keeps no state of its own: each
// rebuild reads the key file and the lock state, after every sheet, relock and resolution. Main thread.
class EncryptionBlock : public QWidget {
    Q_OBJECT
public:
    explicit EncryptionBlock(ColorScheme scheme, QWidget* parent = nullptr);

    EncryptionRowPlan::State state() const { return m_state; }
    QPushButton* enableButton() const { return m_enable; }
    QPushButton* lockNowButton() const { return m_lockNow; }
    QPushButton* turnOffButton() const { return m_turnOff; }
    QLabel* lockedHint() const { return m_lockedHint; }
    QComboBox* relockPicker() const { return m_relock; }
    QDialog* openSheet() const { return m_sheet; }
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void present(QDialog* sheet);

    ColorScheme m_scheme;
    EncryptionRowPlan::State m_state = EncryptionRowPlan::State::off;
    QPushButton* m_enable;
    QWidget* m_on;
    QPushButton* m_lockNow;
    QPushButton* m_turnOff;
    QLabel* m_lockedHint;
    QComboBox* m_relock;
    QPointer<QDialog> m_sheet;
};

// The privacy card: usage analytics, the hidden evaluation-capture switch, clearing the dictation history, the
// paste permission as this desktop gives it, the encryption block and the legal links. Main thread.
class PrivacyCard : public QWidget {
    Q_OBJECT
public:
    PrivacyCard(ColorScheme scheme, PrivacyCardHost host, QWidget* parent = nullptr);

    QuietSwitch* analyticsSwitch() const { return m_analytics; }
    QuietSwitch* evalCaptureSwitch() const { return m_evalCapture; } // null unless unlocked for development
    QPushButton* clearHistoryButton() const { return m_clear; }
    QLabel* clearedNote() const { return m_cleared; }
    QLabel* permissionLine() const { return m_permission; }
    EncryptionBlock* encryptionBlock() const { return m_encryption; }
    // The confirmed clear: the history and the evaluation log emptied, the note shown for two seconds.
    void clearDictationHistory();
    void refreshPermission();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void confirmClear();

    ColorScheme m_scheme;
    PrivacyCardHost m_host;
    QuietSwitch* m_analytics;
    QuietSwitch* m_evalCapture = nullptr;
    QPushButton* m_clear;
    QLabel* m_cleared;
    QWidget* m_permissionReady;
    QWidget* m_permissionMissing;
    QLabel* m_permission;
    EncryptionBlock* m_encryption;
};

class PrivacySettingsPane : public SettingsPane {
public:
    PrivacySettingsPane(ColorScheme scheme, PrivacyCardHost host)
        : m_scheme(scheme)
        , m_host(std::move(host))
    {
    }
    QString id() const override { return QStringLiteral("privacy"); }
    SettingsSection section() const override { return SettingsSection::privacy; }
    QString railTitle() const override { return SettingsSections::title(section()); }
    QString railIcon() const override { return SettingsSections::systemImage(section()); }
    QWidget* createWidget(QWidget* parent) override { return new PrivacyCard(m_scheme, m_host, parent); }

private:
    ColorScheme m_scheme;
    PrivacyCardHost m_host;
};

} // namespace tollvane
