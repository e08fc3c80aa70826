#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The identity a vault keeps in itself, ".tollvane/vault-id": a random id written once, so that what the application
// keeps for a vault outside it (the copilot's chats) follows the folder when it is moved or renamed. Any thread.
struct VaultIdentity {
    static constexpr const char* fileName = ".tollvane/vault-id";

    // The vault's id, or none when it keeps none (or its file does not hold one).
    static std::optional<QString> read(const QString& vaultRoot);
    // The vault's id, written first when it keeps none; none when the folder is missing or does not take the file.
    static std::optional<QString> ensure(const QString& vaultRoot);
};

} // namespace tollvane
