#pragma once
#include "services/PrefsTypes.h"

#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// CleanupIntensity (how much the cleanup model may change: verbatim skips the model, light and standard pick the
// instructions) is the preferences' type, with its raw strings (services/PrefsTypes.h).

// Exact, case-sensitive match of a raw value.
std::optional<CleanupIntensity> cleanupIntensityFromRaw(const QString& raw);
const QList<CleanupIntensity>& allCleanupIntensities();

} // namespace tollvane
