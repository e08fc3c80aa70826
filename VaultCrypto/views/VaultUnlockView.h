#pragma once
#include "VaultCrypto/VaultUnlockPresentation.h"
#include "VaultCrypto/views/RecoveryPhraseUnlockView.h"
#include "design/ColorScheme.h"
#include "packages/TollvaneVaultCrypto/VaultUnlockFlow.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace tollvane {

class VaultQuietField;
class VaultQuietPrimaryButton;
class VaultSpinner;

// What the main window shows in place of the notes while the vault is locked over a folder with a key file:
// the password card, and on request the recovery-phrase view in its place. Calls `onUnlocked` once per
// successful unlock (by password or phrase) and leaves everything after it to the owner. Main thread; each
// attempt is one job on the thread pool, and the attempting phase refuses a second.
class VaultUnlockView : public QWidget {
    Q_OBJECT
public:
    VaultUnlockView(QString vaultRoot, std::function<void()> onUnlocked,
        vaultcrypto::VaultUnlockFlow::Environment environment, ColorScheme scheme, QWidget* parent = nullptr);

    VaultUnlockPresentation::Phase phase() const { return m_phase; }
    VaultUnlockPresentation::State presentation() const;
    VaultQuietField* passwordField() const { return m_password; }
    VaultQuietPrimaryButton* unlockButton() const { return m_unlock; }
    QPushButton* recoveryButton() const { return m_recovery; }
    QPushButton* biometricButton() const { return m_biometric; }
    QLabel* errorLine() const { return m_error; }
    VaultSpinner* spinner() const { return m_spinner; }
    // The recovery view while it is shown.
    RecoveryPhraseUnlockView* recoveryView() const { return m_recoveryView; }

    void submit();
    void showRecovery();

signals:
    void attemptFinished();

private:
    QWidget* makeCard(ColorScheme scheme);
    void applyState();
    void closeRecovery();

    QString m_vaultRoot;
    std::function<void()> m_onUnlocked;
    vaultcrypto::VaultUnlockFlow::Environment m_environment;
    ColorScheme m_scheme;
    VaultUnlockPresentation::Phase m_phase = VaultUnlockPresentation::Phase::idle;

    QStackedLayout* m_pages = nullptr;
    QWidget* m_cardPage = nullptr;
    QPointer<RecoveryPhraseUnlockView> m_recoveryView;
    VaultQuietField* m_password = nullptr;
    VaultQuietPrimaryButton* m_unlock = nullptr;
    QPushButton* m_recovery = nullptr;
    QPushButton* m_biometric = nullptr;
    QLabel* m_error = nullptr;
    VaultSpinner* m_spinner = nullptr;
};

} // namespace tollvane
