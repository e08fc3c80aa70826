#include "onboarding/VaultFolderReadiness.h"
#include "vault/VaultLocation.h"

#include <QFileInfo>

namespace tollvane {

bool VaultFolderReadiness::ready(const QString& rawPath)
{
    const QString root = VaultLocation::storedForm(rawPath);
    return !root.isEmpty() && QFileInfo(root).isDir();
}

bool VaultFolderReadiness::hintShown(const QString& rawPath)
{
    return !rawPath.trimmed().isEmpty() && !ready(rawPath);
}

} // namespace tollvane
