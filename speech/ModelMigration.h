#pragma once
#include "speech/ModelCatalog.h"

namespace tollvane {

struct ModelMigration {
    // Nothing when `current` is offered here; otherwise "small.en". The hardware does not change the answer.
    static std::optional<QString> resolve(const QString& current, const HardwareProfile& hardware);
};

} // namespace tollvane
