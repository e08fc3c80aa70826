#pragma once
#include "VaultCrypto/EncryptionFlows.h"
#include "design/ColorScheme.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tollvane {

class EncryptionSheetPages;
class Keychain;
class VaultSpinner;
class VaultTwinConflictPanel;

// The sheet that turns encryption off: a confirmation, then every note back to plain; the key file, the keychain
// item and the session's key go only once that is proven. It cannot be closed while notes are decrypted; Cancel
// and Done hand the phase to `onClose`. Main thread; the work runs on the thread pool.
class EncryptionDisableSheet : public QDialog {
    Q_OBJECT
public:
    EncryptionDisableSheet(EncryptionExitRequest request, std::function<void(VaultDisableFlow::Phase)> onClose,
        ColorScheme scheme, QWidget* parent = nullptr);
    ~EncryptionDisableSheet() override;

    EncryptionDisableFlowModel& flow() const { return *m_flow; }
    QString shownScreen() const;
    QPushButton* primaryButton() const;
    VaultTwinConflictPanel* twinPanel() const { return m_twinPanel; }
    void start();
    void reject() override;
    // The keychain the master key's item is removed from (tests give their own).
    static void setKeychain(Keychain* keychain);

signals:
    void workFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void sync();
    void close(bool viaDone);
    void runDisable();

    EncryptionExitRequest m_request;
    std::function<void(VaultDisableFlow::Phase)> m_onClose;
    ColorScheme m_scheme;
    EncryptionDisableFlowModel* m_flow;
    EncryptionSheetPages* m_pages = nullptr;
    QPushButton* m_confirm = nullptr;
    QProgressBar* m_bar = nullptr;
    VaultSpinner* m_spinner = nullptr;
    QLabel* m_progressLine = nullptr;
    QLabel* m_spaceDetail = nullptr;
    QPushButton* m_spaceContinue = nullptr;
    QPushButton* m_done = nullptr;
    QVBoxLayout* m_failedColumn = nullptr;
    QPushButton* m_failedContinue = nullptr;
    VaultTwinConflictPanel* m_twinPanel = nullptr;
};

} // namespace tollvane
