#include "diagnostics/MetricsLog.h"

#include "diagnostics/CappedJsonLines.h"
#include "diagnostics/JsonLinesFile.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "platform/paths/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <cmath>

namespace tollvane {

QString MetricsLog::defaultDir()
{
    return AppPaths::applicationSupportDir();
}

SerialQueue& MetricsLog::mutationQueue()
{
    return JsonLinesFile::storeQueue(queueLabel);
}

QString MetricsLog::path() const
{
    return QDir(m_dir).filePath(QString::fromLatin1(fileName));
}

void MetricsLog::append(const RunRecord& record) const
{
    mutationQueue().sync([&] { CappedJsonLines::append(m_dir, QString::fromLatin1(fileName), record, cap); });
}

bool MetricsNoteCleanup::shouldDelete(const std::optional<QString>& existingContent)
{
    return existingContent && existingContent->contains(QLatin1String("type: metrics"))
        && existingContent->contains(QLatin1String("source: marrowbeck"));
}

void MetricsRecorder::record(const RunRecord& record, const std::optional<QString>& vaultRoot)
{
    MetricsLog(MetricsLog::defaultDir()).append(record);
    cleanupLeakedVaultNote(vaultRoot);
}

void MetricsRecorder::cleanupLeakedVaultNote(const std::optional<QString>& vaultRoot)
{
    if (!vaultRoot || vaultRoot->isEmpty())
        return;
    const QString path = QDir(*vaultRoot).filePath(QString::fromLatin1(MetricsNoteCleanup::noteName));

    const auto read = vaultcrypto::VaultFileIO::readNote(path, vaultcrypto::VaultCryptoSession::current());
    std::optional<QString> text;
    if (read.kind == vaultcrypto::VaultFileIO::ReadResult::Case::content) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8(read.content);
        if (!utf8.hasError())
            text = decoded;
    }
    if (!MetricsNoteCleanup::shouldDelete(text))
        return;
    // The twin that was read: a sealed leaked note is removed too, not only a plain one.
    if (const auto existing = vaultcrypto::VaultFileIO::existingURL(path))
        QFile::remove(*existing);
}

QString TimeSaved::display(qint64 words)
{
    const qint64 minutes = words < 1 ? 0 : words / 40;
    if (words >= 2400) {
        const qint64 hours = qint64(std::round(double(minutes) / 60.0));
        if (hours >= 1)
            return QStringLiteral("~%1h").arg(hours);
    }
    return QStringLiteral("~%1m").arg(minutes);
}

} // namespace tollvane
