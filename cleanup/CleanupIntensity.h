#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// How much the cleanup model may change: verbatim skips the model, light and standard pick the
// instructions.
enum class CleanupIntensity { verbatim, light, standard };

QString toRaw(CleanupIntensity intensity);
// Exact, case-sensitive match of a raw value.
std::optional<CleanupIntensity> cleanupIntensityFromRaw(const QString& raw);
const QList<CleanupIntensity>& allCleanupIntensities();

} // namespace tollvane
