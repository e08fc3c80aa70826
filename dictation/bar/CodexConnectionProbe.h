#pragma once
#include <functional>

class QObject;

namespace tollvane {

// Runs a blocking check (a keychain read) on the global thread pool and hands the answer back on the main thread;
// dropped when `context` is gone first. `read` must be safe on any thread; it never runs on the caller's.
struct CodexConnectionProbe {
    static void isConnected(std::function<bool()> read, QObject* context, std::function<void(bool)> done);
};

} // namespace tollvane
