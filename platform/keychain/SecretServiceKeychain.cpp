#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/keychain/MemoryKeychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QThread>
#include <QUuid>
#include <future>
#include <mutex>
#include <qt6keychain/keychain.h>

namespace tollvane {

namespace {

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

    Outcome run(std::function<QKeychain::Job*()> create)
    {
        if (QThread::currentThread() == &m_thread)
            return {QKeychain::OtherError, QStringLiteral("keychain called from its own thread"), {}};
        auto promise = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> outcome = promise->get_future();
        QMetaObject::invokeMethod(
            m_context,
            [create = std::move(create), promise] {
                QKeychain::Job* job = create();
                job->setInsecureFallback(false);
                QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* done) {
                    Outcome o{done->error(), done->errorString(), {}};
                    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done); read && !o.error)
                        o.data = read->binaryData();
                    promise->set_value(std::move(o));
                });
                job->start(); // deletes itself once finished
            },
            Qt::QueuedConnection);
        return outcome.get();
    }

private:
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

QString describe(const Outcome& outcome)
{
    return QStringLiteral("keychain error %1: %2").arg(int(outcome.error)).arg(outcome.message);
}

std::mutex g_sharedMutex;
std::shared_ptr<Keychain> g_shared;

} // namespace

Result<void, QString> SecretServiceKeychain::saveData(
    const QByteArray& data, const QString& service, const QString& account)
{
    const Outcome outcome = KeychainThread::instance().run([=] {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setBinaryData(data);
        return job;
    });
    if (outcome.error != QKeychain::NoError)
        return Result<void, QString>::failure(describe(outcome));
    return Result<void, QString>::ok();
}

Result<std::optional<QByteArray>, QString> SecretServiceKeychain::loadData(
    const QString& service, const QString& account)
{
    const Outcome outcome = KeychainThread::instance().run([=] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
    using R = Result<std::optional<QByteArray>, QString>;
    if (outcome.error == QKeychain::EntryNotFound)
        return R::ok(std::nullopt);
    if (outcome.error != QKeychain::NoError)
        return R::failure(describe(outcome));
    return R::ok(outcome.data);
}

Result<void, QString> SecretServiceKeychain::deleteItem(const QString& service, const QString& account)
{
    const Outcome outcome = KeychainThread::instance().run([=] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        return Result<void, QString>::failure(describe(outcome));
    return Result<void, QString>::ok();
}

bool SecretServiceKeychain::isAvailable()
{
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
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared) {
        if (SecretServiceKeychain::isAvailable())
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
