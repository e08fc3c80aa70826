#pragma once
#include <QThreadPool>

namespace tollvane {

// The threads a vault's scans and change checks run on. Not the application's shared pool: a graph or retrieval
// rebuild of a large vault holds those threads for a minute, and a launch scan or an outside change queued
// behind it would wait all that time.
struct VaultScanPool {
    static QThreadPool& pool();
    // One thread for the looks at the vault nobody waits for (an activation's check, the walk the watcher's follow
    // asks for), started below the main thread (BelowMainThread::start): at a million notes each takes a core for
    // seconds, and a search typed meanwhile goes first.
    static QThreadPool& below();
};

} // namespace tollvane
