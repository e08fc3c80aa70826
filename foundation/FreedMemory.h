#pragma once

namespace tollvane {

// The allocator keeps the memory a burst of work freed (a vault read, an index built, a generation of notes
// dropped) for its own reuse, hundreds of megabytes in a large vault. A moment after the last such burst ends it is
// handed back to the system, on a thread of its own.
struct FreedMemory {
    // Called from any thread once a large value has been freed; calls close together give one hand-back.
    static void releaseSoon();
    // Hand-backs done so far, for tests.
    static int released();
};

} // namespace tollvane
