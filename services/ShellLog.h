#pragma once
#include <QString>
#include <functional>

namespace tollvane {

// The application log for the layers that do not link diagnostics (the low services, design):
// the application installs the log's writer and its queue wait once at start. Until then both do nothing.
// Callable from any thread.
struct ShellLog {
    static void install(std::function<void(const QString&)> write, std::function<void()> waitUntilWritten);
    static void write(const QString& line);
    static void waitUntilWritten();
};

} // namespace tollvane
