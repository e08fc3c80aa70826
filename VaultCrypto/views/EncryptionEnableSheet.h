#pragma once
#include "VaultCrypto/EncryptionFlows.h"
#include "design/ColorScheme.h"
#include "packages/TollvaneVaultCrypto/VaultEnableCeremony.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"

#include <QDialog>
#include <QMap>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tollvane {

class EncryptionSheetPages;
class EncryptionStrengthMeter;
class RecoveryPhraseGrid;
class VaultSpinner;
class VaultTwinConflictPanel;

// The sheet that turns encryption on: a password, the twelve words shown once, four of them typed back, the
// warning, then the sealing of every note. Its screens follow the flow model's phase alone. The password, the
// phrase, the answers and the new key live only here and are wiped when it closes. Main thread; the work runs on
// the thread pool.
class EncryptionEnableSheet : public QDialog {
    Q_OBJECT
public:
    EncryptionEnableSheet(QString vaultRoot, ColorScheme scheme, QWidget* parent = nullptr);
    ~EncryptionEnableSheet() override;

    EncryptionEnableFlowModel& flow() const { return *m_flow; }
    QLineEdit* passwordField() const { return m_password; }
    QPushButton* primaryButton() const; // the current screen's default button
    QList<QLineEdit*> answerFields() const { return m_answerFields; }
    const vaultcrypto::VaultCeremony::Challenge& challenge() const { return m_challenge; }
    EncryptionStrengthMeter* strengthMeter() const { return m_meter; }
    QLabel* tooShortLine() const { return m_tooShort; }
    QLabel* confirmErrorLine() const { return m_confirmError; }
    VaultTwinConflictPanel* twinPanel() const { return m_twinPanel; }
    QString shownScreen() const;

    // Where the new seed and key come from: fresh random ones unless replaced (a test run's fixed seed).
    using KeyFactory = std::function<vaultcrypto::VaultMasterKey::Created()>;
    static void setKeyFactory(KeyFactory factory);
    // Argon2 costs of the wrapped key; production's unless replaced (tests).
    static void setKeyDerivation(vaultcrypto::VaultKDFParams params, vaultcrypto::VaultKDFFloor floor);

    void reject() override;

signals:
    void workFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void build();
    QWidget* buildPasswordStep();
    QWidget* buildPhraseStep();
    QWidget* buildConfirmStep();
    QWidget* buildWarningStep();
    QWidget* buildMigrationView();
    QWidget* buildSpaceView();
    QWidget* buildFailedView();
    QWidget* buildCompleteView();
    void sync();
    void syncPassword();
    void syncConfirm();
    void advance(const vaultcrypto::VaultEnableFlow::Event& event);
    void acceptPassword();
    void recordPhrase();
    void confirmPhrase();
    void runEnable();
    void retryFromCheckedState();
    bool busy() const;
    void wipe();

    QString m_vaultRoot;
    ColorScheme m_scheme;
    EncryptionEnableFlowModel* m_flow;
    std::optional<vaultcrypto::VaultMasterKey::Created> m_created;
    QStringList m_phrase;
    vaultcrypto::VaultCeremony::Challenge m_challenge;
    EncryptionSheetPages* m_pages = nullptr;
    QLineEdit* m_password = nullptr;
    EncryptionStrengthMeter* m_meter = nullptr;
    QLabel* m_tooShort = nullptr;
    QPushButton* m_passwordContinue = nullptr;
    RecoveryPhraseGrid* m_grid = nullptr;
    QPushButton* m_phraseContinue = nullptr;
    QVBoxLayout* m_answersColumn = nullptr;
    QList<QLineEdit*> m_answerFields;
    QLabel* m_confirmError = nullptr;
    QPushButton* m_confirmContinue = nullptr;
    QPushButton* m_turnOn = nullptr;
    QLabel* m_migrationTitle = nullptr;
    QProgressBar* m_bar = nullptr;
    VaultSpinner* m_spinner = nullptr;
    QLabel* m_migrationDetail = nullptr;
    QLabel* m_spaceDetail = nullptr;
    QPushButton* m_spaceContinue = nullptr;
    QVBoxLayout* m_failedColumn = nullptr;
    VaultTwinConflictPanel* m_twinPanel = nullptr;
    QPushButton* m_failedContinue = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace tollvane
