#pragma once
#include "platform/accounts/AccountSession.h"
#include "foundation/Result.h"
#include "platform/keychain/KeychainError.h"

#include <QString>
#include <optional>

namespace tollvane {

class Keychain;

// The account session in the keychain: one item of the service "com.omberlyn.tollvane.auth", account "session".
// A load that the store refuses (locked, denied, no service) keeps the item, so a keyring still locked at login
// never costs the session; only an item that reads back damaged is deleted. Blocks; call it off the main thread.
class AuthSessionStore {
public:
    static constexpr const char* service = "com.omberlyn.tollvane.auth";
    static constexpr const char* account = "session";

    explicit AuthSessionStore(Keychain& keychain);

    struct Loaded {
        std::optional<AccountSession> session;
        bool unreadable = false; // the store refused: the item, if any, is still there
    };
    Loaded load();
    // Kept only where the keychain takes it without a prompt of its own; the store's refusal otherwise.
    Result<void, KeychainError> save(const AccountSession& session);
    // True when the item is gone (or never was).
    bool remove();

private:
    Keychain& m_keychain;
};

} // namespace tollvane
