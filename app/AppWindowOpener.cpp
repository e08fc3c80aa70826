#include "app/AppWindowOpener.h"

namespace tollvane {

namespace {
std::function<void()>& action()
{
    static std::function<void()> a;
    return a;
}
} // namespace

void AppWindowOpener::setOpenSettings(std::function<void()> a)
{
    action() = std::move(a);
}

void AppWindowOpener::openSettings()
{
    if (action())
        action()();
}

bool AppWindowOpener::hasOpenSettings()
{
    return bool(action());
}

} // namespace tollvane
