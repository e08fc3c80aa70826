#pragma once

namespace tollvane {

// Registers the application's compiled-in images (the static library would otherwise drop them).
void ensureAppResources();

} // namespace tollvane
