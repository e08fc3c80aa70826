#pragma once
#include <QString>

namespace tollvane {

// The texts of the unlock, recovery, locked-note, damaged-note, twin and held-notes screens, looked up in the
// "Encryption" and "Library" tables with their English defaults.
struct VaultUnlockCopy {
    static QString encryption(const char* key, const char* english);
    static QString library(const char* key, const char* english);

    static QString unlockTitle() { return encryption("encryption.unlock.title", "Unlock your vault"); }
    static QString unlockInProgress() { return encryption("encryption.unlock.inProgress", "Unlocking your vault..."); }
    static QString password() { return encryption("encryption.unlock.password", "Password"); }
    static QString wrongPassword()
    {
        return encryption("encryption.unlock.wrongPassword", "That password did not open the vault.");
    }
    static QString malformedKeyFile()
    {
        return encryption("encryption.unlock.malformedKeyFile",
            "This vault's key file could not be read. Use your recovery phrase to unlock.");
    }
    static QString biometric() { return encryption("encryption.unlock.biometric", "Use Touch ID"); }
    static QString recoveryLink() { return encryption("encryption.unlock.recovery", "Use your recovery phrase"); }
    static QString lockedReaderBody()
    {
        return encryption("encryption.locked.readerBody", "This note is encrypted. Unlock the vault to read it.");
    }

    static QString recoveryTitle() { return encryption("encryption.recovery.title", "Enter your recovery phrase"); }
    static QString recoveryBody()
    {
        return encryption("encryption.recovery.body",
            "Type all 12 words in order, separated by spaces. Capital letters and extra spaces do not matter.");
    }
    static QString recoveryUnlockButton() { return encryption("encryption.recovery.unlockButton", "Unlock with phrase"); }
    static QString recoveryBackButton() { return encryption("encryption.recovery.backButton", "Back to password"); }
    // The English default quotes the word; a translation stands as it is.
    static QString unknownWord(const QString& word);
    static QString wrongPhrase()
    {
        return encryption("encryption.recovery.wrongPhrase",
            "That phrase did not open your vault. Check the words and try again.");
    }
    static QString nothingToVerify()
    {
        return encryption("encryption.recovery.nothingToVerify",
            "There are no encrypted notes here yet to check your phrase against. Go back and unlock with your password "
            "instead.");
    }
    // The vault's sealed notes are all too large (or cannot be read) to try the phrase on.
    static QString noNoteToVerifyWith()
    {
        return encryption("encryption.recovery.noNoteToVerifyWith",
            "Your encrypted notes here are too large or cannot be read, so your phrase cannot be checked against them. "
            "Go back and unlock with your password instead.");
    }
    static QString newPasswordTitle() { return encryption("encryption.recovery.newPassword.title", "Set a new password"); }
    static QString newPasswordBody()
    {
        return encryption("encryption.recovery.newPassword.body",
            "Your phrase opened the vault. Choose a new password to use from now on.");
    }
    static QString savePasswordButton()
    {
        return encryption("encryption.recovery.savePasswordButton", "Save new password");
    }
    static QString failedBody()
    {
        return encryption("encryption.failed.body",
            "Tollvane could not finish sealing your vault. Nothing was lost. Try again to pick up where it stopped.");
    }

    static QString damagedTitle() { return encryption("encryption.damaged.title", "This note could not be opened"); }
    static QString damagedBody()
    {
        return encryption("encryption.damaged.body",
            "Tollvane has the key for this vault but could not decrypt this note, so its contents may be damaged. The "
            "file is still on disk and Tollvane has not changed it. You can save a copy of the raw file and try "
            "opening it again.");
    }
    static QString damagedFileDetail(qint64 byteCount, const QString& path);
    static QString reimportFailed()
    {
        return encryption("encryption.damaged.reimportFailed",
            "Still could not open this note. The file is unchanged, so you can save a copy and keep it for later.");
    }
    static QString reveal() { return encryption("encryption.damaged.reveal", "Show in Finder"); }
    static QString exportRaw() { return encryption("encryption.damaged.export", "Save a copy of the raw file"); }
    static QString reimport() { return encryption("encryption.damaged.reimport", "Try opening it again"); }

    static QString twinTitle() { return library("library.twin_conflict.title", "Some notes have two different copies"); }
    static QString twinBody()
    {
        return library("library.twin_conflict.body",
            "Each note below has a plain file and a sealed file that do not match, or the sealed file uses another "
            "key. Tollvane stopped, so it loses nothing.");
    }
    static QString twinMore(int hidden);
    static QString moveButton()
    {
        return library("library.vault_recovery.button", "Move sealed copies to a backup folder");
    }
    static QString moveConfirmTitle() { return library("library.vault_recovery.confirm_title", "Move the sealed copies?"); }
    static QString twinConfirmBody()
    {
        return library("library.twin_conflict.confirm_body",
            "Tollvane moves each sealed file in the list to .tollvane/stray-encrypted-copies in this folder. It does "
            "not delete or replace a file. The plain copies stay. Then you can try again.");
    }
    static QString moveConfirm() { return library("library.vault_recovery.confirm_move", "Move"); }
    static QString moveCancel() { return library("library.vault_recovery.cancel", "Cancel"); }
    static QString twinMoved()
    {
        return library("library.twin_conflict.moved",
            "The sealed copies moved to the backup folder. Choose Continue to try again.");
    }
    static QString twinStillConflict()
    {
        return library("library.twin_conflict.still_conflict", "Some sealed files did not move. Nothing was deleted.");
    }

    static QString heldBody()
    {
        return library("library.vault_notice.held_body",
            "Some encrypted notes from your iPhone were not added, because this vault is not encrypted. They stay in "
            "iCloud. Nothing was deleted.");
    }
    static QString heldDismiss() { return library("library.vault_notice.dismiss", "Dismiss"); }

    // The file-count style of a byte count: "Zero KB", "512 bytes", "12 KB", "3.4 MB".
    static QString byteCount(qint64 bytes);
};

} // namespace tollvane
