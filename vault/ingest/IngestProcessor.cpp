#include "vault/ingest/IngestProcessor.h"

#include "diagnostics/MarrowbeckLog.h"
#include "packages/TollvaneVaultCrypto/VaultContentCodec.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "vault/ingest/IngestLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tollvane {

QString ingestPipelineErrorName(IngestPipelineError error)
{
    switch (error) {
    case IngestPipelineError::noVaultConfigured:
        return QStringLiteral("noVaultConfigured");
    case IngestPipelineError::structuringUnavailable:
        return QStringLiteral("structuringUnavailable");
    case IngestPipelineError::writeFailed:
        return QStringLiteral("writeFailed");
    }
    return {};
}

IngestProcessor::IngestProcessor(
    QString ingestDir, std::function<vaultcrypto::VaultLockState()> lockState, IngestFiler file)
    : log([](const QString& line) { MarrowbeckLog::write(line); })
    , m_ingestDir(std::move(ingestDir))
    , m_lockState(std::move(lockState))
    , m_file(std::move(file))
{
}

std::optional<QString> IngestProcessor::moveAside(
    const QString& file, const QString& folder, const std::function<void(const QString&)>& log)
{
    const QFileInfo source(file);
    if (!QDir().mkpath(folder)) {
        log(QStringLiteral("⏱ ingest: ERROR could not create ") + folder + QStringLiteral(" to file ")
            + source.fileName() + QStringLiteral(" — cannot create the folder"));
        return std::nullopt;
    }
    const QString base = source.completeBaseName();
    const QString suffix = source.suffix().isEmpty() ? QString() : u'.' + source.suffix();
    // Nothing reads archive names, so an earlier capture of the same name is kept and this one is numbered.
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? source.fileName() : base + u' ' + QString::number(n) + suffix;
        const QString destination = QDir(folder).filePath(name);
        if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
            continue;
        if (QFile::rename(file, destination))
            return destination;
        if (QFileInfo::exists(destination))
            continue; // taken between the test and the move
        log(QStringLiteral("⏱ ingest: ERROR failed to move ") + source.fileName() + QStringLiteral(" to ")
            + destination + QStringLiteral(" — the move was refused"));
        return std::nullopt;
    }
    log(QStringLiteral("⏱ ingest: ERROR failed to move ") + source.fileName() + QStringLiteral(" to ") + folder
        + QStringLiteral(" — no free name"));
    return std::nullopt;
}

IngestProcessor::Outcome IngestProcessor::process(const QString& path, QSet<QUuid>& ledgerIDs) const
{
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink())
        return Deferred {QStringLiteral("source no longer present")};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Deferred {QStringLiteral("unreadable file")};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Deferred {QStringLiteral("unreadable file")};
    file.close();

    const QString processed = QDir(m_ingestDir).filePath(QStringLiteral(".processed"));
    const QString failedDir = QDir(m_ingestDir).filePath(QStringLiteral(".failed"));
    const auto decoded
        = vaultcrypto::VaultContentCodec::decode(bytes, vaultcrypto::VaultNoteFile::isSealed(path), m_lockState());
    using Read = vaultcrypto::VaultContentCodec::ReadOutcome::Case;
    if (decoded.kind == Read::unreadable) {
        moveAside(path, failedDir, log);
        return Failed {QStringLiteral("sealed bytes failed to authenticate")};
    }
    if (decoded.kind == Read::locked)
        return LeftLocked {};

    const IngestFrontmatter::Outcome parsed = IngestFrontmatter::parse(decoded.bytes, now());
    if (const auto* malformed = std::get_if<IngestFrontmatter::Malformed>(&parsed)) {
        moveAside(path, failedDir, log);
        return Failed {malformed->reason};
    }
    const IngestFrontmatter::Parsed& meta = std::get<IngestFrontmatter::Parsed>(parsed);
    if (ledgerIDs.contains(meta.id)) {
        moveAside(path, processed, log);
        return ArchivedDuplicate {meta.id};
    }
    const IngestFilingResult filed = m_file(meta.body, meta);
    if (const auto* error = std::get_if<IngestPipelineError>(&filed))
        return Deferred {ingestPipelineErrorName(*error)};
    const QString vaultPath = std::get<QString>(filed);
    if (!IngestLedger::appendOnQueue(m_ingestDir, meta.id, now(), vaultPath)
        && !IngestLedger::appendOnQueue(m_ingestDir, meta.id, now(), vaultPath))
        log(QStringLiteral("⏱ ingest: ERROR ledger append failed twice for ")
            + meta.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(" (") + info.fileName()
            + QStringLiteral(") -> ") + vaultPath + QStringLiteral("; archiving anyway, note is already safely in the vault"));
    ledgerIDs.insert(meta.id);
    moveAside(path, processed, log);
    return Filed {meta.id, vaultPath};
}

} // namespace tollvane
