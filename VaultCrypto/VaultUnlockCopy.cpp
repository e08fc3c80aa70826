#include "VaultCrypto/VaultUnlockCopy.h"
#include "design/L10n.h"

#include <QLocale>

namespace tollvane {

QString VaultUnlockCopy::encryption(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Encryption"), QString::fromUtf8(english));
}

QString VaultUnlockCopy::library(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

QString VaultUnlockCopy::unknownWord(const QString& word)
{
    return L10n::string(QStringLiteral("encryption.phrase.confirm.unknownWord"), QStringLiteral("Encryption"),
        QStringLiteral("\"%1\" is not one of the recovery words.").arg(word));
}

QString VaultUnlockCopy::damagedFileDetail(qint64 bytes, const QString& path)
{
    return L10n::string(QStringLiteral("encryption.damaged.fileDetail"), QStringLiteral("Encryption"),
        byteCount(bytes) + QStringLiteral(" at ") + path);
}

QString VaultUnlockCopy::twinMore(int hidden)
{
    return library("library.twin_conflict.more", "and %d more").replace(QLatin1String("%d"), QString::number(hidden));
}

QString VaultUnlockCopy::byteCount(qint64 bytes)
{
    // Decimal units, as file sizes are shown on the desktop.
    const QLocale locale;
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg(qRound64(double(bytes) / 1000.0));
    if (bytes < 1000LL * 1000 * 1000)
        return QStringLiteral("%1 MB").arg(locale.toString(double(bytes) / 1e6, 'f', 1));
    return QStringLiteral("%1 GB").arg(locale.toString(double(bytes) / 1e9, 'f', 2));
}

} // namespace tollvane
