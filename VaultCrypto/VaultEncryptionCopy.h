#pragma once
#include "packages/TollvaneVaultCrypto/VaultRelock.h"

#include <QString>

namespace tollvane {

// The texts the encryption sheets, the resume banner and the settings encryption block share.
struct VaultEncryptionCopy {
    static QString migrationProgress(qint64 completed, qint64 total);
    static QString migrationSpaceDetail(const QString& needed, const QString& available);
    static QString passwordTooShort(int minimum);
    static QString settingsRowBody();
    static QString relockChoiceLabel(vaultcrypto::VaultRelockPolicyChoice::Case choice);
    // A byte count as the space screens print it; a negative count reads as zero.
    static QString fileSize(qint64 bytes);
};

} // namespace tollvane
