#pragma once
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <unistd.h>

namespace tollvane::test {

// The temporary folder that HOME and the XDG folders point at for this test run.
QString testHome();
// A fresh empty folder under the test home, removed with it when the run ends.
QString makeTempDir(const QString& prefix = QStringLiteral("tmp"));
// Runs the Qt event loop until `done` returns true or `timeoutMs` passes; returns `done()`.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);
// Absolute path of a file under the repository (for tests/data fixtures).
QString sourcePath(const QString& relative);

// Every file under a folder (hidden ones included) with its bytes: a snapshot to prove nothing changed.
inline QMap<QString, QByteArray> folderSnapshot(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        out.insert(QDir(root).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return out;
}
// This process's environment for a program started with `home` as its home: the XDG folders under it and a runtime
// folder of its own (made, private), so what its session bus starts (a keyring, the portals) is its own and never
// handed off to a daemon an earlier program left running in a shared runtime folder.
QProcessEnvironment homeEnvironment(const QString& home);

inline bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// How much slower than a quiet machine this run goes (TOLLVANE_TEST_TIME_SCALE, at least 1; scripts/test.sh raises it
// when the load average is above the cores). Every deadline is multiplied by it: waitFor's own, and the budgets below.
inline double timeScale()
{
    static const double scale = [] {
        bool ok = false;
        const double asked = qEnvironmentVariable("TOLLVANE_TEST_TIME_SCALE").toDouble(&ok);
        return ok && asked > 1.0 ? asked : 1.0;
    }();
    return scale;
}
// A deadline of `ms` on a quiet machine, as long as this run needs (for waits that are not waitFor's).
inline int scaledMs(int ms)
{
    return int(ms * timeScale());
}

// How much longer code takes in this build than in the optimised one: AddressSanitizer and UndefinedBehaviorSanitizer
// builds (unoptimised, every access checked) run many times slower.
inline double buildSlowdown()
{
#if defined(__SANITIZE_ADDRESS__)
    return 20.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 20.0;
#else
    return 1.0;
#endif
#else
    return 1.0;
#endif
}

// What the time budgets of speed checks are multiplied by: the build's slowdown on a machine this busy.
inline double timingScale()
{
    return buildSlowdown() * timeScale();
}

// This test executable run once more in a child process with only the tests `filter` names (a --gtest_filter
// pattern), with the variables `env` ("NAME=value") added; `asOrdinaryUser` drops to nobody first (for refusals
// that root's rights would hide): through setpriv where nobody can reach this executable, else in a user namespace
// whose one user is nobody (the files root owns then count as the child's own: enough for folders the child makes).
// The child has a temporary home of its own.
struct ChildTestRun {
    QString notRun; // why the child could not run; empty when it ran
    int exitCode = -1;
    QString output;
};
ChildTestRun runTestsInChild(const QString& filter, const QStringList& env = {}, bool asOrdinaryUser = false);
// Expects the child to have passed `count` tests and skipped none (a gtest expectation of the calling test).
void expectChildPassed(const ChildTestRun& run, int count);
// The running test once more in a child as an ordinary user, its outcome taken as this one's: skipped, with the
// reason, only where no child can drop root's rights here.
void runThisTestAsOrdinaryUser();

// First in a test whose refusals root's rights would hide: as root, the test runs as an ordinary user in a child
// and ends here.
#define TOLLVANE_RUN_AS_ORDINARY_USER()                                                                                \
    do {                                                                                                               \
        if (::tollvane::test::runningAsRoot()) {                                                                       \
            ::tollvane::test::runThisTestAsOrdinaryUser();                                                             \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)

} // namespace tollvane::test
