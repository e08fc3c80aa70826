#pragma once
#include <functional>

namespace tollvane {

// The main queue: the Qt event loop of the application object. Work posted here runs on a later turn of
// that loop, in the order posted.
struct MainThread {
    static bool isMain();
    // Next turn of the main loop.
    static void async(std::function<void()> work);
    // After `seconds` (0 means the next turn).
    static void after(double seconds, std::function<void()> work);
    // Runs `work` on the main thread and waits for it; runs inline when already there.
    static void sync(const std::function<void()>& work);
};

} // namespace tollvane
