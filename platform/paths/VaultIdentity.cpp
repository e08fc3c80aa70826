#include "platform/paths/VaultIdentity.h"

#include "platform/files/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace tollvane {

std::optional<QString> VaultIdentity::read(const QString& vaultRoot)
{
    QFile file(QDir(vaultRoot).filePath(QLatin1String(fileName)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QUuid id = QUuid::fromString(QString::fromLatin1(file.read(64)).trimmed());
    if (id.isNull())
        return std::nullopt;
    return id.toString(QUuid::WithoutBraces);
}

std::optional<QString> VaultIdentity::ensure(const QString& vaultRoot)
{
    if (std::optional<QString> kept = read(vaultRoot))
        return kept;
    if (!QFileInfo(vaultRoot).isDir())
        return std::nullopt;
    const QString path = QDir(vaultRoot).filePath(QLatin1String(fileName));
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // One level only: the hidden folder is made inside a vault folder that is there, never the vault folder again.
    const QString folder = QFileInfo(path).absolutePath();
    if ((!QFileInfo(folder).isDir() && !QDir(vaultRoot).mkdir(QFileInfo(folder).fileName()))
        || !AtomicFile::write(path, (id + u'\n').toLatin1()).isOk())
        return std::nullopt;
    return read(vaultRoot);
}

} // namespace tollvane
