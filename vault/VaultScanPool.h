#pragma once
#include <QThreadPool>

namespace tollvane {

// The threads a vault's scans and change checks run on. Not the application's shared pool: a graph or retrieval
// rebuild of a large vault holds those threads for a minute, and a launch scan or an outside change queued
// behind it would wait all that time.
struct VaultScanPool {
    static QThreadPool& pool();
};

} // namespace tollvane
