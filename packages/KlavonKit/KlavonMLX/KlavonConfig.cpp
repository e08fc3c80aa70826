#include "packages/KlavonKit/KlavonMLX/KlavonConfig.h"

namespace klavon {

const KlavonConfig& KlavonConfig::standard()
{
    static const KlavonConfig config;
    return config;
}

} // namespace klavon
