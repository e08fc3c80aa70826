#include "accounts/AuthSessionStore.h"

#include "diagnostics/MarrowbeckLog.h"
#include "foundation/MainThread.h"
#include "platform/keychain/Keychain.h"

namespace tollvane {

namespace {

QString serviceName()
{
    return QString::fromLatin1(AuthSessionStore::service);
}

void noteMainThread(const char* op)
{
    if (MainThread::isMain())
        MarrowbeckLog::write(QStringLiteral("keychain: main-thread %1 of %2").arg(QLatin1String(op), serviceName()));
}

} // namespace

AuthSessionStore::AuthSessionStore(Keychain& keychain)
    : m_keychain(keychain)
{
}

AuthSessionStore::Loaded AuthSessionStore::load()
{
    noteMainThread("load");
    auto data = m_keychain.loadData(serviceName(), QString::fromLatin1(account));
    if (!data.isOk()) {
        // The store's code only: its words may name the item's attributes, never its secret.
        MarrowbeckLog::write(QStringLiteral("keychain: load of %1 failed (%2), item kept")
                                 .arg(serviceName(), KeychainError::toRaw(data.error().code)));
        return {std::nullopt, true};
    }
    if (!data.value())
        return {};
    std::optional<AccountSession> session = AccountSession::fromJson(*data.value());
    if (!session) {
        MarrowbeckLog::write(QStringLiteral("keychain: load of %1 found a damaged item, deleting it").arg(serviceName()));
        (void)m_keychain.deleteItem(serviceName(), QString::fromLatin1(account));
    }
    return {session, false};
}

Result<void, KeychainError> AuthSessionStore::save(const AccountSession& session)
{
    noteMainThread("save");
    // A sign-in is no request to make or unlock a keyring: no prompt is put up for it.
    auto saved = m_keychain.saveDataWithoutPrompt(session.toJson(), serviceName(), QString::fromLatin1(account));
    if (!saved.isOk())
        MarrowbeckLog::write(QStringLiteral("keychain: save of %1 failed (%2)")
                                 .arg(serviceName(), KeychainError::toRaw(saved.error().code)));
    return saved;
}

bool AuthSessionStore::remove()
{
    noteMainThread("delete");
    auto removed = m_keychain.deleteItem(serviceName(), QString::fromLatin1(account));
    if (!removed.isOk())
        MarrowbeckLog::write(QStringLiteral("keychain: delete of %1 failed (%2)")
                                 .arg(serviceName(), KeychainError::toRaw(removed.error().code)));
    return removed.isOk();
}

} // namespace tollvane
