#pragma once
#include <QtGlobal>

namespace tollvane {

// Running totals of the index work done in this process: search entries built, backlink documents parsed, and how
// much of both ran on the main thread. For tests and diagnostics only. Any thread; a mutex guards the totals.
struct VaultIndexWork {
    struct Totals {
        qint64 searchEntries = 0;
        qint64 backlinkDocs = 0;
        qint64 onMainThread = 0;
        bool operator==(const Totals&) const = default;
    };
    static void record(qint64 searchEntries, qint64 backlinkDocs);
    static Totals totals();
};

} // namespace tollvane
