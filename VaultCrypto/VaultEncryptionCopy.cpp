#include "VaultCrypto/VaultEncryptionCopy.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "design/L10n.h"

namespace tollvane {

using Choice = vaultcrypto::VaultRelockPolicyChoice::Case;

QString VaultEncryptionCopy::migrationProgress(qint64 completed, qint64 total)
{
    return L10n::string(QStringLiteral("encryption.migration.progress"), QStringLiteral("Encryption"),
        QStringLiteral("%1 of %2 notes").arg(completed).arg(total));
}

QString VaultEncryptionCopy::migrationSpaceDetail(const QString& needed, const QString& available)
{
    return L10n::string(QStringLiteral("encryption.migration.spaceDetail"), QStringLiteral("Encryption"),
        QStringLiteral("Needs about %1 free. You have %2 available now.").arg(needed, available));
}

QString VaultEncryptionCopy::passwordTooShort(int minimum)
{
    return L10n::string(QStringLiteral("encryption.password.tooShort"), QStringLiteral("Encryption"),
        QStringLiteral("Use at least %1 characters.").arg(minimum));
}

QString VaultEncryptionCopy::settingsRowBody()
{
    return VaultUnlockCopy::encryption("encryption.settings.body",
               "Encrypt every note in your vault on this Mac. You choose a password and write down a recovery phrase, "
               "then your notes are sealed on disk.")
        + QLatin1Char(' ')
        + VaultUnlockCopy::library("library.encryption.attachments_not_covered",
            "Encryption does not cover attachments. Images and files you add to a note stay readable in your vault "
            "folder.");
}

QString VaultEncryptionCopy::relockChoiceLabel(Choice choice)
{
    switch (choice) {
    case Choice::sleepOrScreenLock:
        return VaultUnlockCopy::encryption("encryption.relock.choice.sleepOrScreenLock", "On sleep or screen lock");
    case Choice::idle1Minute:
        return VaultUnlockCopy::encryption("encryption.relock.choice.idle1Minute", "After 1 minute of inactivity");
    case Choice::idle10Minutes:
        return VaultUnlockCopy::encryption("encryption.relock.choice.idle10Minutes", "After 10 minutes of inactivity");
    case Choice::idle1Hour:
        return VaultUnlockCopy::encryption("encryption.relock.choice.idle1Hour", "After 1 hour of inactivity");
    case Choice::idle24Hours:
        return VaultUnlockCopy::encryption("encryption.relock.choice.idle24Hours", "After 24 hours of inactivity");
    case Choice::never:
        return VaultUnlockCopy::encryption("encryption.relock.choice.never", "Never");
    }
    return {};
}

QString VaultEncryptionCopy::fileSize(qint64 bytes)
{
    return VaultUnlockCopy::byteCount(std::max<qint64>(0, bytes));
}

} // namespace tollvane
