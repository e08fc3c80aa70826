#pragma once
#include "design/ColorScheme.h"
#include "packages/TollvaneVaultCrypto/VaultTwinConflictRecovery.h"
#include "platform/crypto/SecureBytes.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tollvane {

// Shown by a failed encryption turn-on or turn-off whose run stopped on disagreeing twins: lists up to five
// sealed copies and the count of the rest, and after a confirmation moves the sealed copies into the stamped
// backup folder, leaving the plain ones. Main thread; the move runs on the thread pool, one at a time.
class VaultTwinConflictPanel : public QWidget {
    Q_OBJECT
public:
    VaultTwinConflictPanel(vaultcrypto::VaultTwinConflictRecovery::Offer offer, QString vaultRoot, SecureBytes masterKey,
        ColorScheme scheme, QWidget* parent = nullptr);

    bool working() const { return m_working; }
    bool moved() const { return m_moved; }
    std::optional<QString> message() const { return m_message; }
    QPushButton* moveButton() const { return m_button; }
    QStringList listedLines() const;

    void runConfirmedMove();

    // Asks before moving; a dialog unless replaced (tests).
    std::function<bool()> confirmation;

signals:
    void moveFinished();

private:
    bool confirm();
    void applyState();

    vaultcrypto::VaultTwinConflictRecovery::Offer m_offer;
    QString m_vaultRoot;
    SecureBytes m_masterKey;
    bool m_working = false;
    bool m_moved = false;
    std::optional<QString> m_message;
    QLabel* m_body = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_messageLabel = nullptr;
    QLabel* m_movedLabel = nullptr;
    QPushButton* m_button = nullptr;
};

} // namespace tollvane
