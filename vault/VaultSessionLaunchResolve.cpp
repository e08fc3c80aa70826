#include "vault/VaultSessionLaunchResolve.h"

#include <mutex>
#include <utility>

namespace tollvane {

namespace {

std::mutex g_lock;
bool g_resolved = false;

} // namespace

bool VaultSessionLaunchResolve::claim()
{
    std::lock_guard lock(g_lock);
    return !std::exchange(g_resolved, true);
}

void VaultSessionLaunchResolve::resetForTests()
{
    std::lock_guard lock(g_lock);
    g_resolved = false;
}

} // namespace tollvane
