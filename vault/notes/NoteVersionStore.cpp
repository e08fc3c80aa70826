#include "vault/notes/NoteVersionStore.h"

#include "diagnostics/DateFormatter.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

namespace tollvane {

using vaultcrypto::VaultFileSystem;

QString NoteVersionStore::versionsDirectory(const QString& vaultRoot, const QString& relativeDirectory)
{
    QString out = VaultFileSystem::join(
        VaultFileSystem::join(vaultRoot, QStringLiteral(".tollvane")), QStringLiteral("versions"));
    if (!relativeDirectory.isEmpty())
        out = VaultFileSystem::join(out, relativeDirectory);
    return out;
}

QString NoteVersionStore::timestamp(const QDateTime& date)
{
    return MarrowbeckDateFormat::fmt(QStringLiteral("yyyyMMdd-HHmmss"), QTimeZone::utc()).string(date);
}

QString NoteVersionStore::relativeDirectory(const QString& notePath, const QString& vaultRoot)
{
    const QStringList root = VaultFileSystem::components(VaultFileSystem::standardized(vaultRoot));
    const QStringList note = VaultFileSystem::components(VaultFileSystem::standardized(notePath));
    if (root.size() >= note.size() || note.mid(0, root.size()) != root)
        return QString();
    return note.mid(root.size(), note.size() - root.size() - 1).join(QLatin1Char('/'));
}

bool NoteVersionStore::isVersionTimestamp(const QString& text)
{
    if (text.size() != 15)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (i == 8 ? c != u'-' : (c < u'0' || c > u'9'))
            return false;
    }
    return true;
}

QStringList NoteVersionStore::versions(const QStringList& names, const QString& stem)
{
    const QString prefix = stem + QLatin1Char('.');
    QStringList out;
    for (const QString& name : names) {
        if (!name.startsWith(prefix))
            continue;
        qsizetype suffix = 0;
        if (name.endsWith(QLatin1String(".md")))
            suffix = 3;
        else if (name.endsWith(QLatin1String(".mdlock")))
            suffix = 7;
        else
            continue;
        if (name.size() < prefix.size() + suffix)
            continue;
        if (isVersionTimestamp(name.mid(prefix.size(), name.size() - prefix.size() - suffix)))
            out << name;
    }
    std::sort(out.begin(), out.end(), std::greater<QString>());
    return out;
}

} // namespace tollvane
