#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QObject>
#include <QString>
#include <optional>

namespace tollvane {

// Mirrors the process-wide lock state for the vault folder the preferences name, and says whether that folder
// holds the key file and any sealed note: what the main window chooses its content by. One per process, made by
// the application. Main thread; the sealed-note walk runs on the thread pool and its answer is taken only while
// no later refresh has started.
//
// The walk covers the whole tree (hidden folders aside), as the launch resolution does: a locked vault is
// declared plain only when no sealed note is left anywhere, so a deleted key file never makes new notes be
// written unsealed into a vault that still holds sealed ones.
class VaultLockGateModel : public QObject {
    Q_OBJECT
public:
    // Claims the launch resolution (resolving the session when this is the first claim) and copies its state.
    explicit VaultLockGateModel(QObject* parent = nullptr);

    const vaultcrypto::VaultLockState& lockState() const { return m_lockState; }
    bool currentRootHasKeyFile() const { return m_currentRootHasKeyFile; }
    bool currentRootHasSealedNote() const { return m_currentRootHasSealedNote; }
    // A sealed-note walk is under way; its answer comes with the next `changed`.
    bool isScanning() const { return m_scanning; }

    // Recomputes the three properties; may move a locked session to plaintext.
    void refresh();

    // The configured vault root: "vaultFolderPath" trimmed; none when empty.
    static std::optional<QString> configuredRoot();

signals:
    // After every refresh and every walk's answer.
    void changed();

private:
    void publish(const vaultcrypto::VaultLockState& state, bool hasKeyFile, bool hasSealedNote);

    vaultcrypto::VaultLockState m_lockState = vaultcrypto::VaultLockState::plaintext();
    bool m_currentRootHasKeyFile = false;
    bool m_currentRootHasSealedNote = false;
    bool m_scanning = false;
    quint64 m_generation = 0;
    std::optional<QString> m_lastWalkedRoot;
};

} // namespace tollvane
