#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultMigration.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// After an unlock, finishes a turn-on that stopped part-way (a crash, a failure, a turn-off cut short): the vault has
// its key file while some notes are still plain.
struct VaultEncryptResume {
    struct Decision {
        enum class Kind { resume, refused, notApplicable, nothingPending };
        Kind kind = Kind::notApplicable;
        vaultcrypto::VaultMigrationPlan plan; // resume
        qint64 needed = 0, available = 0; // refused
        bool operator==(const Decision&) const = default;
    };
    struct Outcome {
        Decision decision;
        qint64 resumedNotes = 0;
        std::optional<QString> failure; // the failure's type name
        bool operator==(const Outcome&) const = default;
    };

    // Inside the ceremony barrier, on the calling thread; `onProgress` counts the pending notes only.
    static Outcome runAfterUnlock(const QString& vaultRoot,
        const vaultcrypto::VaultFileSystem& fileSystem = vaultcrypto::VaultFileSystem::standard(),
        const std::function<void(qint64 pending)>& onStarted = {},
        const std::function<void(vaultcrypto::VaultMigrationRunner::Progress)>& onProgress = {});
    // The runner's progress over the plan's steps as progress over its notes (temporary files are no notes).
    static std::optional<vaultcrypto::VaultMigrationRunner::Progress> noteProgress(
        const vaultcrypto::VaultMigrationPlan& plan, vaultcrypto::VaultMigrationRunner::Progress runner);
};

// Starts the check once per unlock and holds the progress the banner shows. Main thread.
class VaultEncryptResumeNotice : public QObject {
    Q_OBJECT
public:
    static VaultEncryptResumeNotice& shared();

    const std::optional<vaultcrypto::VaultMigrationRunner::Progress>& progress() const { return m_progress; }
    bool running() const { return m_running; }
    // Returns at once; nothing while a previous start still runs.
    void start(const QString& vaultRoot);

signals:
    void changed();
    void finished();

private:
    explicit VaultEncryptResumeNotice(QObject* parent = nullptr);
    void setProgress(std::optional<vaultcrypto::VaultMigrationRunner::Progress> progress);

    std::optional<vaultcrypto::VaultMigrationRunner::Progress> m_progress;
    bool m_running = false;
};

} // namespace tollvane
