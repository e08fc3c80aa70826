#pragma once

#include <QString>

namespace tollvane {

// An encrypted vault never keeps a plain index it could not replace; a sealed one stays.
void removeUnsealedSidecar(const QString& path);

} // namespace tollvane
