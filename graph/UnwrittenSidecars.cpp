#include "graph/UnwrittenSidecars.h"

#include "platform/files/AtomicFile.h"
#include "vault/VaultRootFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

namespace tollvane {

namespace {

std::mutex g_mutex;

QStringList readLocked(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QJsonValue& name : QJsonDocument::fromJson(file.read(64 * 1024)).object().value("files").toArray())
        if (name.isString() && !names.contains(name.toString()))
            names << name.toString();
    return names;
}

void writeLocked(const QString& vaultRoot, const QString& path, const QStringList& names)
{
    if (names.isEmpty()) {
        QFile::remove(path);
        return;
    }
    if (!VaultRootFolder::make(vaultRoot, QDir(vaultRoot).filePath(QStringLiteral(".tollvane"))))
        return;
    const QJsonObject record {{QStringLiteral("files"), QJsonArray::fromStringList(names)}};
    AtomicFile::write(path, QJsonDocument(record).toJson(QJsonDocument::Compact));
}

} // namespace

QString UnwrittenSidecars::path(const QString& vaultRoot)
{
    return QDir(vaultRoot).filePath(QStringLiteral(".tollvane/unwritten.json"));
}

QStringList UnwrittenSidecars::read(const QString& vaultRoot)
{
    std::lock_guard lock(g_mutex);
    return readLocked(path(vaultRoot));
}

void UnwrittenSidecars::add(const QString& vaultRoot, const QStringList& names)
{
    std::lock_guard lock(g_mutex);
    const QString at = path(vaultRoot);
    QStringList recorded = readLocked(at);
    const qsizetype before = recorded.size();
    for (const QString& name : names)
        if (!recorded.contains(name))
            recorded << name;
    if (recorded.size() != before)
        writeLocked(vaultRoot, at, recorded);
}

void UnwrittenSidecars::written(const QString& vaultRoot, const QString& name)
{
    std::lock_guard lock(g_mutex);
    const QString at = path(vaultRoot);
    if (!QFile::exists(at)) // the common case, a write with nothing left over: one look, no read
        return;
    QStringList recorded = readLocked(at);
    if (recorded.removeAll(name) > 0 || recorded.isEmpty())
        writeLocked(vaultRoot, at, recorded);
}

} // namespace tollvane
