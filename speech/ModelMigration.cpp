#include "speech/ModelMigration.h"

namespace tollvane {

std::optional<QString> ModelMigration::resolve(const QString& current, const HardwareProfile&)
{
    for (const WhisperModel& m : ModelCatalog::offered())
        if (m.id == current)
            return std::nullopt;
    return QStringLiteral("small.en");
}

} // namespace tollvane
