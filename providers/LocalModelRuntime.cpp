#include "providers/LocalModelRuntime.h"

#include "providers/LlamaCppEngine.h"

#include <mutex>

namespace tollvane {

namespace {
std::mutex gMutex;
std::shared_ptr<LocalModelRuntime> gRuntime;
} // namespace

LocalModelRuntime& LocalModelRuntime::shared()
{
    std::lock_guard lock(gMutex);
    if (!gRuntime)
        gRuntime = std::make_shared<InProcessLocalModelRuntime>(LlamaCppEngine::shared());
    return *gRuntime;
}

void LocalModelRuntime::setShared(std::shared_ptr<LocalModelRuntime> runtime)
{
    std::lock_guard lock(gMutex);
    gRuntime = std::move(runtime);
}

} // namespace tollvane
