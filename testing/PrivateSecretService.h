#pragma once
#include <QString>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace tollvane::test {

// A private D-Bus session bus for this test process, with gnome-keyring's Secret Service on it (unlocked, its
// keyrings in folders of its own) unless asked for a bus alone. DBUS_SESSION_BUS_ADDRESS points at the bus once
// started. Both daemons end with the test process, never earlier: a library holding a session connection may
// end the process when its bus goes away.
class PrivateSecretService {
public:
    // Starts the daemons on first use (from the main thread, before anything in the process has connected to a
    // session bus); later calls return the same session whatever they ask.
    static const PrivateSecretService& start(bool withKeyring = true);
    // A bus and keyring of their own for the programs one case starts, both ended with this object: nothing an
    // earlier case stored is in it, and nothing it stores outlives the case. This process is never pointed at
    // them, so they may end before it does; end the programs first.
    static std::unique_ptr<PrivateSecretService> forPrograms();
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    bool hasBus() const { return !m_address.isEmpty(); }
    bool hasKeyring() const { return m_keyringFailure.isEmpty(); }
    // Why there is no keyring (the bus's failure when there is no bus either); empty when it runs.
    QString keyringFailure() const { return m_keyringFailure; }
    QString address() const { return m_address; }
    // Locks the collection new items go to, as a screen lock does. No prompter runs on the private bus, so it stays
    // locked for the rest of the process: lock only in a child run (test::runTestsInChild).
    bool lockDefaultCollection() const;

private:
    PrivateSecretService(bool withKeyring, bool forThisProcess);
    QString startBus(const QString& dir);
    QString startKeyring(const QString& dir);

    const bool m_forThisProcess;
    QString m_address;
    QString m_keyringFailure;
    std::vector<pid_t> m_daemons; // ended by the destructor when not this process's own
};

// A Secret Service on the bus at `address` that takes every call and answers none, as a hung keyring daemon does,
// served from this process for as long as the object lives. Counts the calls it took.
class SilentSecretService {
public:
    explicit SilentSecretService(const QString& address);
    ~SilentSecretService();
    SilentSecretService(const SilentSecretService&) = delete;
    SilentSecretService& operator=(const SilentSecretService&) = delete;

    bool isUp() const { return m_up; }
    int callsTaken() const;

private:
    class Object;
    std::unique_ptr<Object> m_object;
    QString m_connection;
    bool m_up = false;
};

// Whether a test that needs a service it could not start fails (CI=true) or skips.
bool requireServicesInCI();

} // namespace tollvane::test

// Skips the running test with the reason the session could not start, or fails it when CI=true.
#define TOLLVANE_REQUIRE_SECRET_SERVICE(session)                                                                  \
    do {                                                                                                          \
        if (!(session).hasKeyring()) {                                                                            \
            if (::tollvane::test::requireServicesInCI())                                                          \
                FAIL() << "no private Secret Service: " << qPrintable((session).keyringFailure());                       \
            GTEST_SKIP() << "no private Secret Service: " << qPrintable((session).keyringFailure());                     \
        }                                                                                                         \
    } while (false)
