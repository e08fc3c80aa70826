#pragma once
#include "foundation/Result.h"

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
    virtual Result<void, QString> saveData(const QByteArray& data, const QString& service, const QString& account) = 0;
    // The item's data; nothing when there is no such item.
    virtual Result<std::optional<QByteArray>, QString> loadData(const QString& service, const QString& account) = 0;
    // Deletes the item; an item that does not exist counts as deleted.
    virtual Result<void, QString> deleteItem(const QString& service, const QString& account) = 0;
    // A short name of the store for log lines ("secret-service", "memory").
    virtual QString backendName() const = 0;

    // The process's keychain: the Secret Service when one answers on the session bus, else the in-memory store.
    static Keychain& shared();
    // Replaces the shared keychain (tests); nullptr restores the default choice.
    static void setShared(std::shared_ptr<Keychain> keychain);
};

} // namespace tollvane
