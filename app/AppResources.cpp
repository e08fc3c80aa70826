#include "app/AppResources.h"

#include <QtGlobal>
#include <mutex>

static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace tollvane {

void ensureAppResources()
{
    static std::once_flag once;
    std::call_once(once, [] { initAppResources(); });
}

} // namespace tollvane
