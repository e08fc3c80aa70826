#pragma once
#include "foundation/Result.h"
#include "platform/keychain/KeychainError.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace tollvane {

// Generic-password items, each named by a service and an account. Secrets never go to a plain file: the
// Linux store is the desktop's Secret Service; where none runs, an in-memory store that forgets at exit.
// Calls block until the store has answered; they may be made from any thread.
class Keychain {
public:
    virtual ~Keychain() = default;

    // Adds the item or replaces its data.
    virtual Result<void, KeychainError> saveData(const QByteArray& data, const QString& service, const QString& account)
        = 0;
    // Adds or replaces the item only when the store takes it without asking the user: a desktop keyring still to
    // be made, or a locked one, would put up a prompt nobody asked for, so the answer is then `locked` at once.
    // A store that never asks saves as saveData does.
    virtual Result<void, KeychainError> saveDataWithoutPrompt(
        const QByteArray& data, const QString& service, const QString& account)
    {
        return saveData(data, service, account);
    }
    // The item's data; nothing when there is no such item. A locked item is an error, not a missing one. Once the
    // end of the process has come (OffMainThread::tellTheEnd) a read is `unavailable` at once, and one still waiting
    // stops: nobody needs its answer, and the end must not wait on the store.
    virtual Result<std::optional<QByteArray>, KeychainError> loadData(const QString& service, const QString& account)
        = 0;
    // Deletes the item: true when one was deleted, false when there was none (which counts as deleted). A locked
    // item is an error, never a deletion.
    virtual Result<bool, KeychainError> deleteItem(const QString& service, const QString& account) = 0;
    // A short name of the store for log lines ("secret-service", "memory").
    virtual QString backendName() const = 0;

    // The process's keychain: the Secret Service when one answers on the session bus, else the in-memory store.
    static Keychain& shared();
    // Replaces the shared keychain (tests); nullptr restores the default choice.
    static void setShared(std::shared_ptr<Keychain> keychain);
};

} // namespace tollvane
