#pragma once
#include "markdown/MarkdownText.h"

#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

// The one task-line recogniser of the note dialect. After leading white space a task line begins with
// "- [ ]" (open), "- [x]" or "- [X]" (done); "- [-] " is a cancelled task, which is not a checkbox line:
// it takes no checkbox ordinal and is styled and parsed as a bullet.
struct TaskLine {
    enum class State { open, done, cancelled };

    State state = State::open;
    int markerStart = 0; // offset of the "-"
    int boxEnd = 0; // offset just after the "]"
    int markerEnd = 0; // boxEnd, plus one when a space follows the box

    static std::optional<TaskLine> match(QStringView line);

    bool isCheckbox() const { return state != State::cancelled; }
    bool isDone() const { return state == State::done; }

    // Whether a line is a checkbox line (open or done), fences not considered.
    static bool isCheckboxLine(QStringView line);
    // The ascending indices of the checkbox lines of a text's lines, skipping fenced code (fence lines and the
    // lines between them; a fence opened in a list item ends with the item). The position in this list is a
    // task's checkbox ordinal: the editor, the reader and the vault's task list all count with it, so that a box
    // ticked in one ticks that line in the file.
    static std::vector<int> checkboxLineIndices(const std::vector<QStringView>& lines);

    // The task lines of a text, line by line in order: the one rule that checkboxLineIndices() counts by.
    class Reader {
    public:
        // The task on `line` (cancelled ones too), none on a fence line or inside fenced code.
        std::optional<TaskLine> next(QStringView line);

    private:
        MarkdownText::FenceTrack m_fences;
    };
};

} // namespace tollvane
