#pragma once
#include <QString>
#include <functional>

namespace tollvane::test {

// The temporary folder that HOME and the XDG folders point at for this test run.
QString testHome();
// A fresh empty folder under the test home, removed with it when the run ends.
QString makeTempDir(const QString& prefix = QStringLiteral("tmp"));
// Runs the Qt event loop until `done` returns true or `timeoutMs` passes; returns `done()`.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);
// Absolute path of a file under the repository (for tests/data fixtures).
QString sourcePath(const QString& relative);

} // namespace tollvane::test
