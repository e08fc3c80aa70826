#pragma once
#include "foundation/FreedMemory.h"
#include "foundation/OffMainThread.h"
#include "foundation/SerialQueue.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// Where the browser models' file work runs. Reads and scans go to a small pool of their own, so a model never waits
// behind the shared pool's work (or holds it); writes that must not interleave (metadata edits, moves, deletions)
// go one after another on one queue. Results are handed to the main thread and dropped when the model is gone.
struct BrowserWork {
    static void start(std::function<void()> work);
    // What the user waits for (the open note's body), on a thread of its own so it never waits behind the pool.
    static void startFirst(std::function<void()> work);
    static SerialQueue& writes(); // "com.omberlyn.tollvane.vaultBrowserWrites"
    static void waitForIdle();

    template<typename R> static void offMain(QObject* owner, std::function<R()> work, std::function<void(R)> done)
    {
        OffMainThread::run<R>(&BrowserWork::start, owner, std::move(work), std::move(done));
    }
    // Drops `value` off the main thread (FreedMemory::drop): the last reference to a whole generation of notes frees
    // a hundred thousand strings, which the main thread need not wait for, and reads must not queue behind.
    template<typename T> static void release(T value) { FreedMemory::drop(std::move(value)); }
    template<typename R> static void offMainFirst(QObject* owner, std::function<R()> work, std::function<void(R)> done)
    {
        OffMainThread::run<R>(&BrowserWork::startFirst, owner, std::move(work), std::move(done));
    }
    // The same on the write queue, in the order submitted.
    template<typename R> static void serialWrite(QObject* owner, std::function<R()> work, std::function<void(R)> done)
    {
        OffMainThread::run<R>(
            [](std::function<void()> job) { writes().async(std::move(job)); }, owner, std::move(work), std::move(done));
    }
};

} // namespace tollvane
