#include "diagnostics/DiagnosticsPreferences.h"

#include <mutex>

namespace tollvane {

namespace {

struct Installed {
    std::mutex mutex;
    DiagnosticsPreferences::Store store;
};

Installed& installed()
{
    static auto* i = new Installed; // read by background stores until the process ends
    return *i;
}

DiagnosticsPreferences::Store current()
{
    std::lock_guard lock(installed().mutex);
    return installed().store;
}

} // namespace

void DiagnosticsPreferences::install(Store store)
{
    std::lock_guard lock(installed().mutex);
    installed().store = std::move(store);
}

void DiagnosticsPreferences::uninstall()
{
    install({});
}

bool DiagnosticsPreferences::boolean(const QString& key)
{
    const Store store = current();
    return store.boolean && store.boolean(key);
}

std::optional<QString> DiagnosticsPreferences::nonEmpty(const QString& key)
{
    const Store store = current();
    if (!store.string)
        return std::nullopt;
    const auto value = store.string(key);
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

void DiagnosticsPreferences::setBoolean(const QString& key, bool value)
{
    const Store store = current();
    if (store.setBoolean)
        store.setBoolean(key, value);
}

} // namespace tollvane
