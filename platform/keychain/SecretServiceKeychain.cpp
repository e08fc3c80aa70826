#include "platform/keychain/SecretServiceKeychain.h"
#include "foundation/MainThread.h"
#include "platform/keychain/MemoryKeychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <mutex>
#include <qt6keychain/keychain.h>

namespace tollvane {

namespace {

struct Outcome {
    QKeychain::Error error = QKeychain::NoError;
    QString message;
    QByteArray data;
};

// Creates and runs one job to its end on the main thread (the job must live in the thread whose loop runs it).
Outcome run(const std::function<QKeychain::Job*()>& create, const std::function<void(QKeychain::Job*)>& prepare)
{
    Outcome outcome;
    MainThread::sync([&] {
        QKeychain::Job* job = create();
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        prepare(job);
        QEventLoop loop;
        QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job->start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        outcome.error = job->error();
        outcome.message = job->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job); read && outcome.error == QKeychain::NoError)
            outcome.data = read->binaryData();
        delete job;
    });
    return outcome;
}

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
    const Outcome outcome = run([&] { return new QKeychain::WritePasswordJob(service); },
        [&](QKeychain::Job* job) {
            job->setKey(account);
            static_cast<QKeychain::WritePasswordJob*>(job)->setBinaryData(data);
        });
    if (outcome.error != QKeychain::NoError)
        return Result<void, QString>::failure(describe(outcome));
    return Result<void, QString>::ok();
}

Result<std::optional<QByteArray>, QString> SecretServiceKeychain::loadData(
    const QString& service, const QString& account)
{
    const Outcome outcome = run(
        [&] { return new QKeychain::ReadPasswordJob(service); }, [&](QKeychain::Job* job) { job->setKey(account); });
    using R = Result<std::optional<QByteArray>, QString>;
    if (outcome.error == QKeychain::EntryNotFound)
        return R::ok(std::nullopt);
    if (outcome.error != QKeychain::NoError)
        return R::failure(describe(outcome));
    return R::ok(outcome.data);
}

Result<void, QString> SecretServiceKeychain::deleteItem(const QString& service, const QString& account)
{
    const Outcome outcome = run(
        [&] { return new QKeychain::DeletePasswordJob(service); }, [&](QKeychain::Job* job) { job->setKey(account); });
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        return Result<void, QString>::failure(describe(outcome));
    return Result<void, QString>::ok();
}

bool SecretServiceKeychain::isAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (bus.interface()->isServiceRegistered(name))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(name);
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
