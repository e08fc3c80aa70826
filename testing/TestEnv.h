#pragma once
#include <QString>
#include <QStringList>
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

inline bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// How much longer code takes here than in the optimised build: time budgets of speed checks are multiplied by it.
// AddressSanitizer and UndefinedBehaviorSanitizer builds (unoptimised, every access checked) run many times slower.
inline double timingScale()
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

// This test executable run once more in a child process with only the tests `filter` names (a --gtest_filter
// pattern), with the variables `env` ("NAME=value") added; `asOrdinaryUser` drops to nobody first (for refusals
// that root's rights would hide). The child has a temporary home of its own.
struct ChildTestRun {
    QString notRun; // why the child could not run; empty when it ran
    int exitCode = -1;
    QString output;
};
ChildTestRun runTestsInChild(const QString& filter, const QStringList& env = {}, bool asOrdinaryUser = false);
// Expects the child to have passed `count` tests and skipped none (a gtest expectation of the calling test).
void expectChildPassed(const ChildTestRun& run, int count);

} // namespace tollvane::test
