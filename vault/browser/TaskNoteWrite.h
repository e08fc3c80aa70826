#pragma once
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// A task edit of one note: read it, change it, and write it only while the file still holds the bytes read, so an
// edit or a sync landing in between is never overwritten. When the note changed meanwhile the change is planned
// once more against the new text. Blocking; run on the browser's write queue, where every task edit and manual
// append of the process runs one after another.
struct TaskNoteWrite {
    enum class Outcome { written, nothingToChange, changedOnDisk, failed };
    // `change` gets the note's raw text and gives its new text, or none when nothing is to change; it may run twice.
    // `beforeCheck` runs just before the file is compared with what was read (tests edit the note there).
    static Outcome edit(const QString& path, const std::function<std::optional<QString>(const QString& raw)>& change,
        const std::function<void(int attempt)>& beforeCheck = {});
};

} // namespace tollvane
