#pragma once
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// Machine-made writes to a note an editor has open. The editor writes what is typed in it first, the write lands
// on top of that, and the editor takes the new text as its own write: the typing stays, the next save is not
// refused as an outside change, and undoing the machine's change gives back the text with the typing in it.
// Main thread.
struct OpenNoteDrafts {
    // Makes the change; the note's whole text as it now stands on disk, or none when nothing was written.
    using Write = std::function<std::optional<QString>()>;
    // An editor's part: false, without running `write`, unless it has the note at `path` open; else it writes
    // its typing, runs `write`, takes what was written and is true.
    using Holder = std::function<bool(const QString& path, const Write& write)>;

    static int install(Holder holder);
    static void uninstall(int token);
    // Whether any editor takes part (any thread): without one a writer need not go to the main thread.
    static bool anyHolder();
    // Runs `write` through the editor that has `path` open, or as it is when none has.
    static void write(const QString& path, const Write& write);
};

} // namespace tollvane
