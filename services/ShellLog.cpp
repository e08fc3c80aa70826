#include "services/ShellLog.h"

#include <mutex>

namespace tollvane {

namespace {
std::mutex g_mutex;
std::function<void(const QString&)> g_write;
std::function<void()> g_wait;
} // namespace

void ShellLog::install(std::function<void(const QString&)> write, std::function<void()> waitUntilWritten)
{
    std::lock_guard lock(g_mutex);
    g_write = std::move(write);
    g_wait = std::move(waitUntilWritten);
}

void ShellLog::write(const QString& line)
{
    std::function<void(const QString&)> write;
    {
        std::lock_guard lock(g_mutex);
        write = g_write;
    }
    if (write)
        write(line);
}

void ShellLog::waitUntilWritten()
{
    std::function<void()> wait;
    {
        std::lock_guard lock(g_mutex);
        wait = g_wait;
    }
    if (wait)
        wait();
}

} // namespace tollvane
