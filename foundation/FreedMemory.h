#pragma once
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// The allocator keeps the memory a burst of work freed (a vault read, an index built, a generation of notes
// dropped) for its own reuse, hundreds of megabytes in a large vault. A moment after the last such burst ends it is
// handed back to the system, on a thread of its own.
struct FreedMemory {
    // Called from any thread once a large value has been freed; calls close together give one hand-back.
    static void releaseSoon();
    // Hand-backs done so far, for tests.
    static int released();

    // Drops `value` on a thread kept for that alone: the last reference to a whole generation of notes frees a vault's
    // worth of strings, which neither the main thread nor a worker busy with a long build should wait for. Only for
    // values whose references count atomically (Qt's lists, shared pointers).
    template<typename T> static void drop(T value)
    {
        auto box = std::make_shared<std::optional<T>>(std::move(value));
        startDropping([box] {
            box->reset();
            releaseSoon();
        });
    }
    // Runs `job` on that thread, after the drops before it.
    static void startDropping(std::function<void()> job);
    // Returns once every drop asked for so far is done (tests, termination).
    static void waitForDrops();
};

} // namespace tollvane
