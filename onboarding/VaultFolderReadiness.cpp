#include "onboarding/VaultFolderReadiness.h"
#include "vault/VaultLocation.h"

#include <QFileInfo>

namespace tollvane {

bool VaultFolderReadiness::ready(const QString& rawPath)
{
    const std::optional<QString> root = VaultLocation::root(rawPath);
    return root && QFileInfo(*root).isDir();
}

bool VaultFolderReadiness::hintShown(const QString& rawPath)
{
    return !rawPath.trimmed().isEmpty() && !ready(rawPath);
}

} // namespace tollvane
