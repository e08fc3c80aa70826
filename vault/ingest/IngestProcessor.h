#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/ingest/IngestFrontmatter.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <variant>

namespace tollvane {

// Why a capture could not be filed this time; the name is the deferral reason the watcher logs.
enum class IngestPipelineError { noVaultConfigured, structuringUnavailable, writeFailed };
QString ingestPipelineErrorName(IngestPipelineError error);

// The filing step's answer: the written note's absolute path, or why it was not written.
using IngestFilingResult = std::variant<QString, IngestPipelineError>;
using IngestFiler = std::function<IngestFilingResult(const QString& body, const IngestFrontmatter::Parsed& meta)>;

// One settled inbox file from reading to archiving: opened (when sealed), parsed, dropped as a duplicate when its
// id was filed, else filed through `file`, recorded in the ledger and moved into ".processed". A file that can
// never be filed goes to ".failed"; archives never replace what lies there. Runs on the ledger's queue.
class IngestProcessor {
public:
    struct Filed {
        QUuid id;
        QString vaultPath;
        bool operator==(const Filed&) const = default;
    };
    struct ArchivedDuplicate {
        QUuid id;
        bool operator==(const ArchivedDuplicate&) const = default;
    };
    struct LeftLocked {
        bool operator==(const LeftLocked&) const = default;
    };
    struct Deferred {
        QString reason;
        bool operator==(const Deferred&) const = default;
    };
    struct Failed {
        QString reason;
        bool operator==(const Failed&) const = default;
    };
    using Outcome = std::variant<Filed, ArchivedDuplicate, LeftLocked, Deferred, Failed>;

    IngestProcessor(QString ingestDir, std::function<vaultcrypto::VaultLockState()> lockState, IngestFiler file);

    Outcome process(const QString& path, QSet<QUuid>& ledgerIDs) const;

    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<void(const QString&)> log;

    // Moves the file into `folder` under its own name, or "name 2.ext", "name 3.ext", … when that is taken.
    static std::optional<QString> moveAside(const QString& file, const QString& folder, const std::function<void(const QString&)>& log);

private:
    QString m_ingestDir;
    std::function<vaultcrypto::VaultLockState()> m_lockState;
    IngestFiler m_file;
};

} // namespace tollvane
