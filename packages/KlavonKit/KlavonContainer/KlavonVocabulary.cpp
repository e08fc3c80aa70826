#include "packages/KlavonKit/KlavonContainer/KlavonVocabulary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace klavon {

namespace {

QMutex& bundleMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& bundleOverride()
{
    static QString directory;
    return directory;
}

QString executableDirectory()
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.symLinkTarget()).absolutePath();
}

QString fileName()
{
    return QLatin1String(KlavonVocabulary::resourceName) + u'.' + QLatin1String(KlavonVocabulary::resourceExtension);
}

} // namespace

QString KlavonVocabulary::bundleDirectory()
{
    {
        QMutexLocker lock(&bundleMutex());
        if (!bundleOverride().isEmpty())
            return bundleOverride();
    }
    return QDir(executableDirectory()).filePath(QStringLiteral("KlavonMLX"));
}

void KlavonVocabulary::setBundleDirectory(const QString& directory)
{
    QMutexLocker lock(&bundleMutex());
    bundleOverride() = directory;
}

KlavonOutcome<KlavonVocabulary> KlavonVocabulary::loadBundled(qsizetype size)
{
    const QString path = QDir(bundleDirectory()).filePath(fileName());
    if (!QFileInfo(path).isFile())
        return KlavonOutcome<KlavonVocabulary>::failure(KlavonModelError::vocabularyUnavailable(
            QStringLiteral("%1 is not in the KlavonMLX bundle").arg(fileName())));
    return load(path, size);
}

KlavonOutcome<KlavonVocabulary> KlavonVocabulary::load(const QString& path, qsizetype size)
{
    using R = KlavonOutcome<KlavonVocabulary>;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const int code = errno;
        return R::failure(FileSystemError {QStringLiteral("open"), path, code, file.errorString()});
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return R::failure(FileSystemError {QStringLiteral("read"), path, 0, file.errorString()});

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull())
        return R::failure(JsonParseError {path, parseError.errorString(), parseError.offset});

    const auto unavailable = [&] {
        return R::failure(KlavonModelError::vocabularyUnavailable(
            QStringLiteral("%1 is not an array of %2 strings").arg(fileName()).arg(size)));
    };
    if (!document.isArray())
        return unavailable();
    const QJsonArray array = document.array();
    if (array.size() != size)
        return unavailable();
    QStringList pieces;
    pieces.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isString())
            return unavailable();
        pieces << value.toString();
    }
    return R::ok(KlavonVocabulary(std::move(pieces)));
}

bool KlavonVocabulary::isSpecial(qint64 index) const
{
    if (index < 0 || index >= m_pieces.size())
        return false;
    const QString& piece = m_pieces[qsizetype(index)];
    if (piece.startsWith(QLatin1String("<|")) && piece.endsWith(QLatin1String("|>")))
        return true;
    return piece == QLatin1String("<unk>") || piece == QLatin1String("<pad>");
}

} // namespace klavon
