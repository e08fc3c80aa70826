#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace vaultcrypto {

// The one way to read and write a note that may be sealed. Reads find the twin that exists and open it under the
// given state; writes seal while unlocked, write plain while not encrypted, refuse while locked, remove the stale
// twin, and run inside the ceremony barrier's writer slot. Synchronous on the caller's thread; never throws.
struct VaultFileIO {
    struct ReadResult {
        enum class Case { content, locked, unreadable, absent };
        Case kind;
        QByteArray content;
        bool operator==(const ReadResult&) const = default;
        static ReadResult withContent(QByteArray bytes) { return {Case::content, std::move(bytes)}; }
        static ReadResult locked() { return {Case::locked, {}}; }
        static ReadResult unreadable() { return {Case::unreadable, {}}; }
        static ReadResult absent() { return {Case::absent, {}}; }
    };

    struct WriteResult {
        enum class Case { wrote, failed, refusedLocked };
        Case kind;
        QString path; // wrote: the twin actually written
        QString failure; // failed: the cause
        bool operator==(const WriteResult&) const = default;
        static WriteResult wrote(QString p) { return {Case::wrote, std::move(p), {}}; }
        static WriteResult failed(QString why) { return {Case::failed, {}, std::move(why)}; }
        static WriteResult refusedLocked() { return {Case::refusedLocked, {}, {}}; }
    };

    static constexpr char sealingFailedText[] = "VaultCryptoEnvelope.Failure";
    static constexpr char staleCounterpartText[] = "StaleCounterpartNotRemoved";

    static std::optional<QString> existingURL(
        const QString& path, const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    static bool noteExists(const QString& path, const VaultFileSystem& fileSystem = VaultFileSystem::standard());

    static ReadResult readNote(const QString& path, const VaultLockState& state,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    static std::optional<QByteArray> readNoteData(const QString& path, const VaultLockState& state,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    // None also for bytes that are not valid UTF-8.
    static std::optional<QString> readNoteString(const QString& path, const VaultLockState& state,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());

    // Without a state the session decides, behind the write-root guard.
    static WriteResult writeNoteData(QByteArrayView data, const QString& path,
        const std::optional<VaultLockState>& state = std::nullopt,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    static WriteResult writeNote(const QString& text, const QString& path,
        const std::optional<VaultLockState>& state = std::nullopt,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
};

} // namespace vaultcrypto
