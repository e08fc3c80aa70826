// Global shortcuts through a desktop portal: a portal of the test's own on a private session bus.
#include "platform/hotkeys/PortalHotkeys.h"
#include "platform/hotkeys/PushToTalkKey.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/HeadlessKWin.h"
#include "testing/PrivateSecretService.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace tollvane;

namespace {

// How a portal takes the shortcut list. `binding`: BindShortcuts binds what it is given (after the user's yes,
// `bindResponse` standing for the answer) and CreateSession's list is ignored. `plasma`, as KDE Plasma 5.27's
// portal does: CreateSession registers the list it is given, ListShortcuts lists them, and BindShortcuts answers
// success with an empty list (opening the desktop's shortcut settings, counted in `binds`). `plasmaUnregistered`:
// the same BindShortcuts with a session that took nothing.
enum class PortalKind { binding, plasma, plasmaUnregistered };

// Answers the portal's calls the way the portal does: a request path at once, the result later as a Response
// signal on that path. It runs on a thread of its own, as a portal runs in a process of its own, since the
// application's first call waits for an answer. Its fields are read by the test under m_mutex.
class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection connection)
        : m_connection(std::move(connection))
    {
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QString member = message.member();
        if (member == QLatin1String("Get")) {
            m_connection.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
            return true;
        }
        if (member == QLatin1String("Close")) { // a session's
            std::lock_guard lock(m_mutex);
            ++closes;
            return true;
        }
        QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        m_connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QVariantMap results;
        uint response = 0;
        std::lock_guard lock(m_mutex);
        if (member == QLatin1String("CreateSession")) {
            session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                          .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            results.insert(QStringLiteral("session_handle"), session);
            offered = qdbus_cast<QList<PortalShortcut>>(options.value(QStringLiteral("shortcuts")));
            holds = kind == PortalKind::plasma ? offered : QList<PortalShortcut> {};
        } else if (member == QLatin1String("ListShortcuts")) {
            QList<PortalShortcut> listed = holds;
            for (PortalShortcut& shortcut : listed)
                if (reportedTriggers.contains(shortcut.id))
                    shortcut.properties.insert(
                        QStringLiteral("trigger_description"), reportedTriggers.value(shortcut.id));
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(listed));
        } else if (member == QLatin1String("BindShortcuts")) {
            bound = qdbus_cast<QList<PortalShortcut>>(message.arguments().at(1));
            ++binds;
            response = bindResponse;
            if (kind == PortalKind::binding && response == 0)
                holds = bound;
            results.insert(QStringLiteral("shortcuts"),
                QVariant::fromValue(kind == PortalKind::binding ? holds : QList<PortalShortcut> {}));
        } else {
            return false;
        }
        QDBusMessage signal = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        m_connection.send(signal);
        return true;
    }

    void emitShortcut(const QString& member, const QString& onSession, const QString& id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), member);
        signal << QVariant::fromValue(QDBusObjectPath(onSession)) << id << qulonglong(1) << QVariantMap();
        m_connection.send(signal);
    }

    // Plasma telling the session its keys changed (the user set one in its settings).
    void emitShortcutsChanged()
    {
        QList<PortalShortcut> listed;
        {
            std::lock_guard lock(m_mutex);
            listed = holds;
            for (PortalShortcut& shortcut : listed)
                if (reportedTriggers.contains(shortcut.id))
                    shortcut.properties.insert(
                        QStringLiteral("trigger_description"), reportedTriggers.value(shortcut.id));
        }
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(read(&FakePortal::session))) << QVariant::fromValue(listed);
        m_connection.send(signal);
    }

    void setTrigger(const QString& id, const QString& trigger)
    {
        std::lock_guard lock(m_mutex);
        reportedTriggers.insert(id, trigger);
    }

    template<typename T> T read(T FakePortal::*field)
    {
        std::lock_guard lock(m_mutex);
        return this->*field;
    }

    QString session;
    QList<PortalShortcut> offered; // CreateSession's list
    QList<PortalShortcut> holds; // what the session has bound
    QList<PortalShortcut> bound; // BindShortcuts' list
    QMap<QString, QString> reportedTriggers; // the key Plasma names for a listed id ("" none); unnamed when absent
    int binds = 0;
    int closes = 0;
    std::atomic<uint> bindResponse = 0;
    PortalKind kind = PortalKind::binding;

private:
    QDBusConnection m_connection;
    std::mutex m_mutex;
};

// The portal on its thread, registered under the portal's name and path; gone with the object.
class RunningPortal {
public:
    RunningPortal(const QString& address, uint bindResponse, PortalKind kind = PortalKind::binding)
    {
        m_thread.start();
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_name));
        portal = new FakePortal(*m_connection);
        portal->bindResponse = bindResponse;
        portal->kind = kind;
        // Registered before it moves: registering hangs a helper object of the connection's under the portal, which
        // must go to the portal's thread with it and be deleted with it there.
        registered = m_connection->registerService(QStringLiteral("org.freedesktop.portal.Desktop"))
            && m_connection->registerVirtualObject(
                QStringLiteral("/org/freedesktop/portal/desktop"), portal, QDBusConnection::SubPath);
        portal->moveToThread(&m_thread);
    }
    ~RunningPortal()
    {
        m_connection->unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        m_connection->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_connection.reset();
        QDBusConnection::disconnectFromBus(m_name);
        QMetaObject::invokeMethod(
            portal, [this] { delete portal; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    FakePortal* portal = nullptr;
    bool registered = false;

private:
    inline static int s_count = 0;
    QString m_name = QStringLiteral("portal-%1").arg(++s_count);
    QThread m_thread;
    std::unique_ptr<QDBusConnection> m_connection;
};

const KeyChord ctrlAltY {Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier};

// Another program's shortcut on `chord`, registered with Plasma's shortcut daemon as a KDE program does. True once
// the daemon gave it the key.
QDBusMessage askPlasma(const QString& address, const QString& path, const QString& interface, const QString& method,
    const QList<QVariant>& arguments = {})
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("another-program"));
    QDBusMessage message
        = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, test::scaledMs(20000));
}

// The key Plasma's shortcut daemon holds for one of our shortcuts.
std::optional<KeyChord> plasmaKeyOf(const QString& address, const char* id)
{
    const QDBusMessage reply = askPlasma(address, QStringLiteral("/kglobalaccel"),
        QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("shortcut"),
        {QStringList {QStringLiteral("tollvane"), QString::fromLatin1(id), QString(), QString()}});
    const QList<int> keys
        = reply.arguments().isEmpty() ? QList<int> {} : qdbus_cast<QList<int>>(reply.arguments().first());
    if (keys.isEmpty() || keys.first() == 0)
        return std::nullopt;
    const QKeyCombination combination = QKeyCombination::fromCombined(keys.first());
    return KeyChord {int(combination.key()), combination.keyboardModifiers()};
}

// The components Plasma keeps shortcuts for, as object paths.
QStringList plasmaComponents(const QString& address)
{
    const QDBusMessage reply = askPlasma(address, QStringLiteral("/kglobalaccel"),
        QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("allComponents"));
    QStringList paths;
    if (!reply.arguments().isEmpty())
        for (const QDBusObjectPath& path : qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first()))
            paths << path.path();
    return paths;
}

bool anotherProgramHolds(const QString& address, const KeyChord& chord)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("another-program"));
    const QStringList action {QStringLiteral("another-program"), QStringLiteral("grab"),
        QStringLiteral("Another program"), QStringLiteral("Another program's shortcut")};
    const auto call = [&](const QString& method, const QList<QVariant>& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"),
            QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"), method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, test::scaledMs(20000));
    };
    if (call(QStringLiteral("doRegister"), {action}).type() != QDBusMessage::ReplyMessage)
        return false;
    const int key = int(chord.modifiers.toInt()) | chord.key;
    constexpr uint setPresentNoAutoloading = 2 | 4;
    const QDBusMessage set
        = call(QStringLiteral("setShortcut"), {action, QVariant::fromValue(QList<int> {key}), setPresentNoAutoloading});
    return set.type() == QDBusMessage::ReplyMessage && !set.arguments().isEmpty()
        && qdbus_cast<QList<int>>(set.arguments().first()) == QList<int> {key};
}

} // namespace

class PortalHotkeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        const test::PrivateSecretService& bus = test::PrivateSecretService::start(false);
        if (!bus.hasBus()) {
            if (test::requireServicesInCI())
                FAIL() << "no private session bus: " << qPrintable(bus.keyringFailure());
            GTEST_SKIP() << "no private session bus: " << qPrintable(bus.keyringFailure());
        }
        m_address = bus.address();
    }
    QString m_address;
    MemoryUserDefaults defaults;
};

TEST_F(PortalHotkeys, BindsEveryNameInOneCallAndFollowsActivations)
{
    RunningPortal running(m_address, 0);
    ASSERT_TRUE(running.registered);
    FakePortal& portal = *running.portal;

    QString reason;
    std::unique_ptr<PortalGlobalHotkeys> keys
        = PortalGlobalHotkeys::connect(QDBusConnection::sessionBus(), defaults, &reason);
    ASSERT_TRUE(keys) << qPrintable(reason);
    keys->declare(QStringLiteral("dictate"), ctrlAltY);
    keys->declare(QStringLiteral("quickCapture"), KeyChord {Qt::Key_F5, Qt::ShiftModifier});
    keys->declare(QStringLiteral("copilot"), std::nullopt);
    QStringList seen;
    keys->onKeyDown(QStringLiteral("dictate"), [&] { seen << QStringLiteral("down"); });
    keys->onKeyUp(QStringLiteral("dictate"), [&] { seen << QStringLiteral("up"); });

    ASSERT_TRUE(test::waitFor([&] { return portal.read(&FakePortal::bound).size() == 2; }));
    ASSERT_TRUE(test::waitFor([&] { return keys->isBound(QStringLiteral("dictate")); }));
    EXPECT_EQ(portal.read(&FakePortal::binds), 1);
    QMap<QString, QString> triggers;
    for (const PortalShortcut& shortcut : portal.read(&FakePortal::bound))
        triggers.insert(shortcut.id, shortcut.properties.value(QStringLiteral("preferred_trigger")).toString());
    EXPECT_EQ(triggers.value(QStringLiteral("dictate")), QStringLiteral("CTRL+ALT+y"));
    EXPECT_EQ(triggers.value(QStringLiteral("quickCapture")), QStringLiteral("SHIFT+F5"));

    portal.emitShortcut(QStringLiteral("Activated"), QStringLiteral("/some/other/session"), QStringLiteral("dictate"));
    portal.emitShortcut(QStringLiteral("Activated"), portal.read(&FakePortal::session), QStringLiteral("dictate"));
    portal.emitShortcut(QStringLiteral("Deactivated"), portal.read(&FakePortal::session), QStringLiteral("dictate"));
    ASSERT_TRUE(test::waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList {QStringLiteral("down"), QStringLiteral("up")}));

    // Unbinding a name binds the rest again.
    keys->setBinding(QStringLiteral("quickCapture"), std::nullopt);
    ASSERT_TRUE(test::waitFor([&] { return portal.read(&FakePortal::binds) == 2; }));
    const QList<PortalShortcut> rebound = portal.read(&FakePortal::bound);
    ASSERT_EQ(rebound.size(), 1);
    EXPECT_EQ(rebound.first().id, QStringLiteral("dictate"));
}

// Plasma's answer: the shortcuts given with the session are registered at once, and BindShortcuts would open the
// desktop's settings at every launch with nothing bound.
TEST_F(PortalHotkeys, PlasmaBindsTheSessionsShortcutsWithNoSettingsOpened)
{
    RunningPortal running(m_address, 0, PortalKind::plasma);
    ASSERT_TRUE(running.registered);
    FakePortal& portal = *running.portal;
    QString reason;
    std::unique_ptr<PortalGlobalHotkeys> keys
        = PortalGlobalHotkeys::connect(QDBusConnection::sessionBus(), defaults, &reason);
    ASSERT_TRUE(keys) << qPrintable(reason);
    keys->declare(QStringLiteral("dictate"), ctrlAltY, QStringLiteral("Start or stop dictation"));
    keys->declare(QStringLiteral("meeting"), KeyChord {Qt::Key_M, Qt::ControlModifier | Qt::AltModifier});
    EXPECT_FALSE(keys->isBound(QStringLiteral("dictate"))) << "bound before the desktop said so";
    QStringList seen;
    keys->onKeyDown(QStringLiteral("dictate"), [&] { seen << QStringLiteral("down"); });

    ASSERT_TRUE(test::waitFor([&] { return keys->isBound(QStringLiteral("dictate")); }))
        << qPrintable(keys->failure(QStringLiteral("dictate")));
    EXPECT_TRUE(keys->isBound(QStringLiteral("meeting")));
    EXPECT_EQ(portal.read(&FakePortal::binds), 0) << "the desktop's shortcut settings were opened";
    QMap<QString, QVariantMap> offered;
    for (const PortalShortcut& shortcut : portal.read(&FakePortal::offered))
        offered.insert(shortcut.id, shortcut.properties);
    EXPECT_EQ(offered.value(QStringLiteral("dictate")).value(QStringLiteral("description")).toString(),
        QStringLiteral("Start or stop dictation"));
    EXPECT_EQ(offered.value(QStringLiteral("dictate")).value(QStringLiteral("preferred_trigger")).toString(),
        QStringLiteral("CTRL+ALT+y"));
    EXPECT_EQ(offered.value(QStringLiteral("meeting")).value(QStringLiteral("description")).toString(),
        QStringLiteral("meeting"));
    portal.emitShortcut(QStringLiteral("Activated"), portal.read(&FakePortal::session), QStringLiteral("dictate"));
    ASSERT_TRUE(test::waitFor([&] { return seen.size() == 1; }));

    // A changed list is a new session with the new list; the old one is closed.
    keys->setBinding(QStringLiteral("meeting"), std::nullopt);
    ASSERT_TRUE(test::waitFor([&] { return portal.read(&FakePortal::offered).size() == 1; }));
    ASSERT_TRUE(test::waitFor([&] { return keys->isBound(QStringLiteral("dictate")); }));
    EXPECT_TRUE(test::waitFor([&] { return portal.read(&FakePortal::closes) == 1; }));
    EXPECT_EQ(portal.read(&FakePortal::binds), 0);
}

// A success that lists nothing bound binds nothing: the shortcut is not shown as working.
TEST_F(PortalHotkeys, ABindAnsweredWithNothingBoundLeavesTheShortcutUnbound)
{
    RunningPortal running(m_address, 0, PortalKind::plasmaUnregistered);
    ASSERT_TRUE(running.registered);
    QString reason;
    std::unique_ptr<PortalGlobalHotkeys> keys
        = PortalGlobalHotkeys::connect(QDBusConnection::sessionBus(), defaults, &reason);
    ASSERT_TRUE(keys) << qPrintable(reason);
    keys->declare(QStringLiteral("dictate"), ctrlAltY);
    ASSERT_TRUE(test::waitFor([&] { return !keys->failure(QStringLiteral("dictate")).isEmpty(); }));
    EXPECT_FALSE(keys->isBound(QStringLiteral("dictate")));
    EXPECT_EQ(keys->failure(QStringLiteral("dictate")), QStringLiteral("the desktop bound no shortcut"));
    EXPECT_EQ(running.portal->read(&FakePortal::binds), 1);
}

TEST_F(PortalHotkeys, ADeclinedBindingIsReportedPerName)
{
    RunningPortal running(m_address, 1);
    ASSERT_TRUE(running.registered);
    QString reason;
    std::unique_ptr<PortalGlobalHotkeys> keys
        = PortalGlobalHotkeys::connect(QDBusConnection::sessionBus(), defaults, &reason);
    ASSERT_TRUE(keys) << qPrintable(reason);
    keys->declare(QStringLiteral("dictate"), ctrlAltY);
    ASSERT_TRUE(test::waitFor([&] { return !keys->failure(QStringLiteral("dictate")).isEmpty(); }));
    EXPECT_EQ(
        keys->failure(QStringLiteral("dictate")), QStringLiteral("the shortcut was declined in the desktop's dialog"));
}

TEST_F(PortalHotkeys, ABusWithoutThePortalSaysSoInPlainWords)
{
    QString reason;
    EXPECT_FALSE(PortalGlobalHotkeys::connect(QDBusConnection::sessionBus(), defaults, &reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("no global-shortcuts portal"))) << qPrintable(reason);

    // A Wayland session without it: shortcuts and hold-to-talk both unavailable, each saying what to do instead.
    qputenv("XDG_SESSION_TYPE", "wayland");
    std::unique_ptr<GlobalHotkeys> keys = GlobalHotkeys::createForSession(defaults);
    std::unique_ptr<PushToTalkKey> talk = PushToTalkKey::createForSession();
    qunsetenv("XDG_SESSION_TYPE");
    EXPECT_FALSE(keys->isAvailable());
    EXPECT_TRUE(keys->unavailableReason().contains(QStringLiteral("Bind “tollvane --dictation toggle”")))
        << qPrintable(keys->unavailableReason());
    EXPECT_FALSE(talk->isAvailable());
    EXPECT_TRUE(talk->unavailableReason().contains(QStringLiteral("Wayland")));
    keys->declare(QStringLiteral("dictate"), ctrlAltY);
    EXPECT_EQ(keys->failure(QStringLiteral("dictate")), QString());
}

// Plasma's own portal on a headless KWin: the shortcuts given with the session are bound at once, with nothing to
// approve, and count as working only then.
TEST_F(PortalHotkeys, PlasmasOwnPortalBindsTheShortcutsGivenWithTheSession)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-desktop-portal-kde"),
            {QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec"), QStringLiteral("/usr/libexec")})
            .isEmpty()) {
        if (test::HeadlessKWin::mustRun())
            FAIL() << "xdg-desktop-portal-kde is not installed";
        GTEST_SKIP() << "xdg-desktop-portal-kde is not installed";
    }
    test::HeadlessKWin kwin;
    TOLLVANE_START_HEADLESS_KWIN(kwin);
    QDBusConnection plasmaBus = QDBusConnection::connectToBus(kwin.busAddress(), QStringLiteral("plasma-session"));
    ASSERT_TRUE(plasmaBus.isConnected());
    // Started once before the application looks, as a desktop session has it running.
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.portal.GlobalShortcuts") << QStringLiteral("version");
    const QDBusMessage version = plasmaBus.call(get, QDBus::Block, test::scaledMs(60000));
    ASSERT_EQ(version.type(), QDBusMessage::ReplyMessage) << qPrintable(version.errorMessage());

    {
        QString reason;
        std::unique_ptr<PortalGlobalHotkeys> keys = PortalGlobalHotkeys::connect(plasmaBus, defaults, &reason);
        ASSERT_TRUE(keys) << qPrintable(reason);
        keys->declare(QStringLiteral("dictate"), ctrlAltY, QStringLiteral("Start or stop dictation"));
        EXPECT_TRUE(test::waitFor([&] { return keys->isBound(QStringLiteral("dictate")); }, 30000))
            << qPrintable(keys->failure(QStringLiteral("dictate")));

        // Another program's shortcut holds Ctrl+Alt+K: Plasma lists ours with no key, and it is said so.
        const KeyChord ctrlAltK {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier};
        ASSERT_TRUE(anotherProgramHolds(kwin.busAddress(), ctrlAltK));
        keys->declare(QStringLiteral("meeting"), ctrlAltK, QStringLiteral("Start or stop a meeting recording"));
        ASSERT_TRUE(test::waitFor([&] { return !keys->failure(QStringLiteral("meeting")).isEmpty(); }, 30000));
        EXPECT_EQ(keys->failure(QStringLiteral("meeting")), PortalGlobalHotkeys::noKeyFailure(ctrlAltK));
        EXPECT_TRUE(keys->isBound(QStringLiteral("dictate")));

        // Changed in Settings: Plasma keeps the key it has for our one set of shortcuts, and the shortcut says so
        // rather than naming a key that does nothing.
        const KeyChord ctrlAltD {Qt::Key_D, Qt::ControlModifier | Qt::AltModifier};
        keys->setBinding(QStringLiteral("dictate"), ctrlAltD);
        const QString kept = PortalGlobalHotkeys::otherKeyFailure(QStringLiteral("Ctrl+Alt+Y"), ctrlAltD);
        EXPECT_TRUE(test::waitFor([&] { return keys->failure(QStringLiteral("dictate")) == kept; }, 30000))
            << qPrintable(keys->failure(QStringLiteral("dictate")));
        EXPECT_FALSE(keys->isBound(QStringLiteral("dictate")));
        EXPECT_EQ(plasmaKeyOf(kwin.busAddress(), "dictate"), ctrlAltY);
        EXPECT_EQ(keys->keptChord(QStringLiteral("dictate")), ctrlAltY);
        keys->setBinding(QStringLiteral("dictate"), ctrlAltD);
        QCoreApplication::processEvents();
        EXPECT_EQ(keys->failure(QStringLiteral("dictate")), kept) << "the same chord set again forgot Plasma's word";
    }
    // The next launch finds the same shortcuts under the same name, and says the same. It is another process, on a
    // connection of its own: on the same one, its session would have the path of the one just closed, which the
    // portal may not have let go yet.
    {
        QDBusConnection relaunched
            = QDBusConnection::connectToBus(kwin.busAddress(), QStringLiteral("plasma-session-relaunched"));
        ASSERT_TRUE(relaunched.isConnected());
        QString reason;
        std::unique_ptr<PortalGlobalHotkeys> keys = PortalGlobalHotkeys::connect(relaunched, defaults, &reason);
        ASSERT_TRUE(keys) << qPrintable(reason);
        keys->declare(QStringLiteral("dictate"), ctrlAltY, QStringLiteral("Start or stop dictation"));
        EXPECT_TRUE(test::waitFor([&] { return !keys->failure(QStringLiteral("dictate")).isEmpty(); }, 30000));
        EXPECT_TRUE(keys->failure(QStringLiteral("dictate")).contains(QStringLiteral("keeps Ctrl+Alt+Y")))
            << qPrintable(keys->failure(QStringLiteral("dictate")));
        const QStringList components = plasmaComponents(kwin.busAddress());
        EXPECT_EQ(components.filter(QStringLiteral("tollvane")), QStringList {QStringLiteral("/component/tollvane")})
            << components.join(u' ').toStdString();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("plasma-session-relaunched"));
    QDBusConnection::disconnectFromBus(QStringLiteral("plasma-session"));
}

// Plasma lists every shortcut of the session, with the key it really gave each: the one asked for, none (another
// program holds it), or the one kept from before. Only the first counts as bound; the others say what to do. The
// session keeps one name across changes, so Plasma keeps one set of shortcuts for us.
TEST_F(PortalHotkeys, AShortcutIsBoundOnlyWithTheKeyPlasmaNamesAndTheSessionKeepsOneName)
{
    RunningPortal running(m_address, 0, PortalKind::plasma);
    ASSERT_TRUE(running.registered);
    FakePortal& portal = *running.portal;
    portal.setTrigger(QStringLiteral("dictate"), QStringLiteral("Ctrl+Alt+Y"));
    portal.setTrigger(QStringLiteral("meeting"), QString());
    QString reason;
    std::unique_ptr<PortalGlobalHotkeys> keys
        = PortalGlobalHotkeys::connect(QDBusConnection::sessionBus(), defaults, &reason);
    ASSERT_TRUE(keys) << qPrintable(reason);
    const KeyChord ctrlAltM {Qt::Key_M, Qt::ControlModifier | Qt::AltModifier};
    keys->declare(QStringLiteral("dictate"), ctrlAltY);
    keys->declare(QStringLiteral("meeting"), ctrlAltM);
    ASSERT_TRUE(test::waitFor([&] { return !keys->failure(QStringLiteral("meeting")).isEmpty(); }));
    EXPECT_TRUE(keys->isBound(QStringLiteral("dictate")));
    EXPECT_FALSE(keys->isBound(QStringLiteral("meeting")));
    EXPECT_EQ(keys->failure(QStringLiteral("meeting")), PortalGlobalHotkeys::noKeyFailure(ctrlAltM));
    EXPECT_EQ(keys->keptChord(QStringLiteral("meeting")), std::nullopt);
    EXPECT_EQ(portal.read(&FakePortal::binds), 0) << "the desktop's shortcut settings were opened";
    EXPECT_TRUE(portal.read(&FakePortal::session).endsWith(QStringLiteral("/tollvane")))
        << portal.read(&FakePortal::session).toStdString();

    // Changed in Settings: Plasma keeps the key it had, and the shortcut says so rather than a key that does nothing.
    const KeyChord ctrlAltD {Qt::Key_D, Qt::ControlModifier | Qt::AltModifier};
    keys->setBinding(QStringLiteral("dictate"), ctrlAltD);
    ASSERT_TRUE(test::waitFor([&] { return !keys->failure(QStringLiteral("dictate")).isEmpty(); }));
    EXPECT_FALSE(keys->isBound(QStringLiteral("dictate")));
    const QString kept = PortalGlobalHotkeys::otherKeyFailure(QStringLiteral("Ctrl+Alt+Y"), ctrlAltD);
    EXPECT_EQ(keys->failure(QStringLiteral("dictate")), kept);
    EXPECT_EQ(keys->keptChord(QStringLiteral("dictate")), ctrlAltY);
    EXPECT_TRUE(portal.read(&FakePortal::session).endsWith(QStringLiteral("/tollvane"))) << "a new name per change";
    // The same chord set again, as Settings does at the end of every edit: nothing changes in the desktop, and what
    // it said still holds, also once what the change queued has run.
    keys->setBinding(QStringLiteral("dictate"), ctrlAltD);
    EXPECT_EQ(keys->failure(QStringLiteral("dictate")), kept);
    QCoreApplication::processEvents();
    EXPECT_EQ(keys->failure(QStringLiteral("dictate")), kept);
    EXPECT_EQ(keys->keptChord(QStringLiteral("dictate")), ctrlAltY);
    EXPECT_FALSE(keys->isBound(QStringLiteral("dictate")));
    // Plasma's own key for it still is the user's press of the shortcut.
    int presses = 0;
    keys->onKeyDown(QStringLiteral("dictate"), [&] { ++presses; });
    portal.emitShortcut(QStringLiteral("Activated"), portal.read(&FakePortal::session), QStringLiteral("dictate"));
    EXPECT_TRUE(test::waitFor([&] { return presses == 1; }));
    portal.emitShortcut(QStringLiteral("Deactivated"), portal.read(&FakePortal::session), QStringLiteral("dictate"));
    // The user sets it in Plasma's settings: Plasma says so, and it counts.
    portal.setTrigger(QStringLiteral("dictate"), QStringLiteral("Ctrl+Alt+D"));
    portal.emitShortcutsChanged();
    ASSERT_TRUE(test::waitFor([&] { return keys->isBound(QStringLiteral("dictate")); }))
        << qPrintable(keys->failure(QStringLiteral("dictate")));

    // A chord every application uses for itself is never taken from them.
    const KeyChord ctrlQ {Qt::Key_Q, Qt::ControlModifier};
    keys->setBinding(QStringLiteral("dictate"), ctrlQ);
    EXPECT_FALSE(keys->isBound(QStringLiteral("dictate")));
    EXPECT_EQ(keys->failure(QStringLiteral("dictate")), GlobalHotkeys::applicationChordFailure(ctrlQ));
    const auto offersDictation = [&] {
        for (const PortalShortcut& shortcut : portal.read(&FakePortal::offered))
            if (shortcut.id == QLatin1String("dictate"))
                return true;
        return false;
    };
    EXPECT_TRUE(test::waitFor([&] { return !offersDictation(); })) << "Ctrl+Q went to the desktop";
}

TEST(KeyChord, ChordsApplicationsUseForThemselvesAreTold)
{
    for (const char* chord : {"Ctrl+Q", "Ctrl+C", "Ctrl+V", "Ctrl+Shift+T", "Y", "Ctrl+Return", "Ctrl+Left"})
        EXPECT_TRUE(KeyChord::fromString(QString::fromLatin1(chord))->isApplicationChord()) << chord;
    for (const char* chord : {"Ctrl+Alt+Y", "Meta+D", "Shift+F5", "Ctrl+F9", "Alt+Space"})
        EXPECT_FALSE(KeyChord::fromString(QString::fromLatin1(chord))->isApplicationChord()) << chord;
}
