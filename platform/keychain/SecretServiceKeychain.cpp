#include "platform/keychain/SecretServiceKeychain.h"
#include "foundation/OffMainThread.h"
#include "platform/keychain/MemoryKeychain.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QThread>
#include <QUuid>
#include <chrono>
#include <future>
#include <optional>
#include <mutex>
#include <qt6keychain/keychain.h>

namespace tollvane {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// How long a call waits for the store in all. A Secret Service answers in milliseconds; one that is hung (a locked
// keyring stuck on its prompt, a daemon that stopped) would otherwise hold its caller, and a quit waiting on that
// caller, for good. Past it the answer is "unavailable": whether the item is there is not known.
constexpr std::chrono::seconds callBound {5};

Deadline deadlineFromNow()
{
    return std::chrono::steady_clock::now() + callBound;
}

QString noAnswer()
{
    return QStringLiteral("the Secret Service did not answer within %1 s").arg(callBound.count());
}

QString endCame()
{
    return QStringLiteral("the process is ending");
}

// How long a caller waits for the store: a save or a deletion, which carries what the user gave, until it is answered
// or its time is up; a read, whose answer nobody needs once the process ends, not past that end.
enum class Wait { untilAnswered, orTheEnd };

struct Outcome {
    QKeychain::Error error = QKeychain::NoError;
    QString message;
    QByteArray data;
};

// Every job of the process runs on this one thread's event loop, never on the caller's: a caller on the main
// thread must not see its timers and queued calls run in the middle of a keychain call, and a worker must not
// need the main thread (which may be waiting on that very worker). qtkeychain runs its jobs on an executor that
// stays in the thread of the first job, so the thread lives as long as the process.
class KeychainThread {
public:
    static KeychainThread& instance()
    {
        static KeychainThread* const thread = new KeychainThread; // never stopped: see above
        return *thread;
    }

    // Runs `work` on the keychain thread and returns its answer, or nothing once `deadline` passed without one, or,
    // for a read, once the end of the process has come: a store that never answers keeps the keychain thread, never
    // the caller. A read asked for before the end but not begun by then is never begun.
    template<class T> std::optional<T> call(std::function<T()> work, Deadline deadline, Wait wait)
    {
        auto promise = std::make_shared<std::promise<T>>();
        std::future<T> answer = promise->get_future();
        QMetaObject::invokeMethod(
            m_context,
            [work = std::move(work), promise, wait] {
                const OffMainThread::OutsideCall busy;
                if (wait == Wait::orTheEnd && OffMainThread::endHasCome())
                    return;
                promise->set_value(work());
            },
            Qt::QueuedConnection);
        if (!answered(answer, deadline, wait))
            return std::nullopt;
        return answer.get();
    }

    bool isOwnThread() const { return QThread::currentThread() == &m_thread; }

    Outcome run(std::function<QKeychain::Job*()> create, Deadline deadline, Wait wait)
    {
        if (isOwnThread())
            return {QKeychain::OtherError, QStringLiteral("keychain called from its own thread"), {}};
        auto promise = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> outcome = promise->get_future();
        QMetaObject::invokeMethod(
            m_context,
            [create = std::move(create), promise, wait] {
                // Held until the job answers, however long after its caller gave up that is.
                auto busy = std::make_shared<OffMainThread::OutsideCall>();
                if (wait == Wait::orTheEnd && OffMainThread::endHasCome())
                    return;
                QKeychain::Job* job = create();
                job->setInsecureFallback(false);
                QObject::connect(job, &QKeychain::Job::finished, job, [promise, busy](QKeychain::Job* done) {
                    Outcome o {done->error(), done->errorString(), {}};
                    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done); read && !o.error)
                        o.data = read->binaryData();
                    promise->set_value(std::move(o));
                });
                job->start(); // deletes itself once finished
            },
            Qt::QueuedConnection);
        if (!answered(outcome, deadline, wait))
            return {QKeychain::NoBackendAvailable,
                wait == Wait::orTheEnd && OffMainThread::endHasCome() ? endCame() : noAnswer(), {}};
        return outcome.get();
    }

private:
    // Whether the answer came by `deadline`; a read stops waiting once the end of the process has come.
    template<class T> static bool answered(std::future<T>& answer, Deadline deadline, Wait wait)
    {
        constexpr std::chrono::milliseconds slice {25};
        while (answer.wait_until(std::min(deadline, std::chrono::steady_clock::now() + slice))
            != std::future_status::ready) {
            if (std::chrono::steady_clock::now() >= deadline || (wait == Wait::orTheEnd && OffMainThread::endHasCome()))
                return false;
        }
        return true;
    }

    KeychainThread()
    {
        m_thread.setObjectName(QStringLiteral("keychain"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }

    QThread m_thread;
    QObject* m_context = nullptr;
};

const QString secrets = QStringLiteral("org.freedesktop.secrets");

// The keychain thread's own connection, so its calls neither wait behind nor disturb the process's shared one.
QDBusConnection keychainBus()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return true;
    }();
    (void)registered;
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tollvane-keychain"));
}

enum class Presence { unknown, missing, unlocked, locked };

// On the keychain thread: whether the service holds the item, and locked. qtkeychain files an item under the
// attributes "server" (our service) and "user" (our account).
Presence presence(const QString& service, const QString& account)
{
    QDBusMessage search = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(
        QMap<QString, QString> {{QStringLiteral("server"), service}, {QStringLiteral("user"), account}});
    const QDBusMessage reply = keychainBus().call(search, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return Presence::unknown;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    if (!unlocked.isEmpty())
        return Presence::unlocked;
    return locked.isEmpty() ? Presence::missing : Presence::locked;
}

enum class DefaultCollection { unlocked, locked, missing, unknown };

// On the keychain thread: the state of the collection new items go to. Missing: a save would first ask the user
// to make a keyring.
DefaultCollection defaultCollection()
{
    QDBusMessage alias = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> path = keychainBus().call(alias, QDBus::Block, 10000);
    if (!path.isValid())
        return DefaultCollection::unknown;
    if (path.value().path() == QLatin1String("/"))
        return DefaultCollection::missing;
    QDBusMessage get = QDBusMessage::createMethodCall(
        secrets, path.value().path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusReply<QDBusVariant> locked = keychainBus().call(get, QDBus::Block, 10000);
    if (!locked.isValid())
        return DefaultCollection::unknown;
    return locked.value().variant().toBool() ? DefaultCollection::locked : DefaultCollection::unlocked;
}

bool defaultCollectionLocked()
{
    return defaultCollection() == DefaultCollection::locked;
}

KeychainError error(const Outcome& outcome)
{
    using C = KeychainError::Code;
    C code = C::failure;
    switch (outcome.error) {
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        code = C::denied;
        break;
    case QKeychain::NoBackendAvailable:
        code = C::unavailable;
        break;
    case QKeychain::NotImplemented:
        code = C::notImplemented;
        break;
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return {code, outcome.message};
}

// qtkeychain reports a bus without a Secret Service as any other failure.
KeychainError checked(KeychainError e)
{
    if (e.code == KeychainError::Code::failure && !SecretServiceKeychain::isAvailable())
        e.code = KeychainError::Code::unavailable;
    return e;
}

KeychainError lockedItem()
{
    return {KeychainError::Code::locked, QStringLiteral("the item is in a locked collection")};
}

Presence presenceOf(const QString& service, const QString& account, Deadline deadline, Wait wait)
{
    KeychainThread& thread = KeychainThread::instance();
    if (thread.isOwnThread())
        return Presence::unknown;
    return thread.call<Presence>([=] { return presence(service, account); }, deadline, wait)
        .value_or(Presence::unknown);
}

std::mutex g_sharedMutex;
std::shared_ptr<Keychain> g_shared;

} // namespace

Result<void, KeychainError> SecretServiceKeychain::saveData(
    const QByteArray& data, const QString& service, const QString& account)
{
    const Deadline deadline = deadlineFromNow();
    const Outcome outcome = KeychainThread::instance().run(
        [=] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setBinaryData(data);
            return job;
        },
        deadline, Wait::untilAnswered);
    using R = Result<void, KeychainError>;
    if (outcome.error == QKeychain::NoError)
        return R::ok();
    KeychainError e = checked(error(outcome));
    if (e.code == KeychainError::Code::denied && !KeychainThread::instance().isOwnThread()
        && KeychainThread::instance()
               .call<bool>(&defaultCollectionLocked, deadline, Wait::untilAnswered)
               .value_or(false))
        e.code = KeychainError::Code::locked;
    return R::failure(e);
}

Result<void, KeychainError> SecretServiceKeychain::saveDataWithoutPrompt(
    const QByteArray& data, const QString& service, const QString& account)
{
    using R = Result<void, KeychainError>;
    KeychainThread& thread = KeychainThread::instance();
    if (!thread.isOwnThread()) {
        switch (thread.call<DefaultCollection>(&defaultCollection, deadlineFromNow(), Wait::untilAnswered)
                    .value_or(DefaultCollection::unknown)) {
        case DefaultCollection::locked:
            return R::failure(lockedItem());
        case DefaultCollection::missing:
            return R::failure({KeychainError::Code::locked, QStringLiteral("there is no keyring to keep items in yet")});
        case DefaultCollection::unknown:
            return R::failure(checked({KeychainError::Code::failure, noAnswer()}));
        case DefaultCollection::unlocked:
            break;
        }
    }
    return saveData(data, service, account);
}

Result<std::optional<QByteArray>, KeychainError> SecretServiceKeychain::loadData(
    const QString& service, const QString& account)
{
    using R = Result<std::optional<QByteArray>, KeychainError>;
    if (OffMainThread::endHasCome())
        return R::failure({KeychainError::Code::unavailable, endCame()});
    const Deadline deadline = deadlineFromNow();
    switch (presenceOf(service, account, deadline, Wait::orTheEnd)) {
    case Presence::locked:
        return R::failure(lockedItem());
    case Presence::missing:
        return R::ok(std::nullopt);
    case Presence::unknown:
    case Presence::unlocked:
        break;
    }
    const Outcome outcome = KeychainThread::instance().run(
        [=] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        deadline, Wait::orTheEnd);
    if (outcome.error == QKeychain::EntryNotFound)
        return R::ok(std::nullopt);
    if (outcome.error != QKeychain::NoError)
        return R::failure(checked(error(outcome)));
    return R::ok(outcome.data);
}

Result<bool, KeychainError> SecretServiceKeychain::deleteItem(const QString& service, const QString& account)
{
    using R = Result<bool, KeychainError>;
    const Deadline deadline = deadlineFromNow();
    switch (presenceOf(service, account, deadline, Wait::untilAnswered)) {
    case Presence::locked:
        return R::failure(lockedItem()); // qtkeychain would answer "deleted" and leave it
    case Presence::missing:
        return R::ok(false);
    case Presence::unknown:
    case Presence::unlocked:
        break;
    }
    const Outcome outcome = KeychainThread::instance().run(
        [=] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        },
        deadline, Wait::untilAnswered);
    if (outcome.error == QKeychain::EntryNotFound)
        return R::ok(false);
    if (outcome.error != QKeychain::NoError)
        return R::failure(checked(error(outcome)));
    return R::ok(true);
}

bool SecretServiceKeychain::isAvailable()
{
    // At the end of the process no probe starts: it would reach Qt's D-Bus as the teardown takes it apart.
    const OffMainThread::OutsideCall busy;
    if (OffMainThread::endHasCome())
        return false;
    // A connection of its own, so the check neither waits behind nor disturbs the process's shared one.
    const QString name = QStringLiteral("tollvane-keychain-probe-") + QUuid::createUuid().toString(QUuid::Id128);
    bool available = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        const QString secrets = QStringLiteral("org.freedesktop.secrets");
        if (bus.isConnected() && bus.interface()) {
            if (bus.interface()->isServiceRegistered(secrets)) {
                available = true;
            } else {
                const QDBusReply<QStringList> activatable
                    = bus.interface()->call(QStringLiteral("ListActivatableNames"));
                available = activatable.isValid() && activatable.value().contains(secrets);
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return available;
}

Keychain& Keychain::shared()
{
    {
        std::lock_guard lock(g_sharedMutex);
        if (g_shared)
            return *g_shared;
    }
    // The probe waits on the session bus: held under the lock, a bus that is slow to answer stalls every caller,
    // setShared included. Two first callers may both probe; the first to finish installs its keychain.
    const bool available = SecretServiceKeychain::isAvailable();
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared) {
        if (available)
            g_shared = std::make_shared<SecretServiceKeychain>();
        else
            g_shared = std::make_shared<MemoryKeychain>();
    }
    return *g_shared;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain)
{
    std::lock_guard lock(g_sharedMutex);
    g_shared = std::move(keychain);
}

} // namespace tollvane
