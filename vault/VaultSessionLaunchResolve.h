#pragma once

namespace tollvane {

// The once-per-process launch resolution of the vault's lock state: the application delegate's launch step and
// the lock gate both claim it, and whichever comes first resolves the session. Any thread.
struct VaultSessionLaunchResolve {
    // True for the first caller in the process.
    static bool claim();
    static void resetForTests();
};

} // namespace tollvane
