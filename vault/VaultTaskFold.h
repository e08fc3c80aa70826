#pragma once
#include "tasks/SourcedTask.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace tollvane {
class DateDetector;
}

namespace tollvane::VaultLibrary {

// Tasks in note bodies and the line edits that tick, stamp and rewrite them. Pure and safe on any thread.
// A checkbox line starts, after blanks, with "- [ ]", "- [x]" or "- [X]"; a cancelled line with "- [-] ". Lines
// of fenced code are neither, by TaskLine's rule, which the editor numbers its checkboxes with. A carriage return
// before a line feed is kept in `rawLine` and in edited lines but never reaches the parse, so notes saved with CRLF
// line ends keep their tags and stamps.

struct FoldedTasks {
    QList<SourcedTask> open;
    QList<SourcedTask> done;
};

// The process-wide date detector for due dates written as phrases; shared by every serial fold.
const DateDetector* sharedDateDetector();

// The tasks of one body in line order. Done and cancelled tasks only with `keepsDone`. Due dates come from the
// line's due field, else from the first date phrase the detector finds in the task text, resolved against `now`.
FoldedTasks foldTasks(const QString& body, const QString& sourceTitle, const QString& sourceFolder,
    const QString& sourcePath, bool keepsDone, const DateDetector* detector);
FoldedTasks foldTasks(const QString& body, const QString& sourceTitle, const QString& sourceFolder,
    const QString& sourcePath, bool keepsDone, const DateDetector* detector, const QDateTime& now);

bool isCheckboxLine(QStringView line);
QList<qsizetype> checkboxLineIndices(const QStringList& lines);
QList<qsizetype> cancelledLineIndices(const QStringList& lines);

// Edits of a whole note text (frontmatter included) by checkbox ordinal; none when the ordinal is out of range.
std::optional<QString> togglingCheckbox(const QString& raw, int ordinal);
// Ticking stamps the day, unticking removes the stamp; without a day as above.
std::optional<QString> togglingCheckbox(const QString& raw, int ordinal, const std::optional<QString>& doneOn);
std::optional<QString> rewritingCheckbox(
    const QString& raw, int ordinal, const std::function<QString(const QString& line)>& transform);
// The ordinal whose line is `expectedLine`: `scanOrdinal` when it still points there, else the only line equal to
// it; none when no line or several lines match.
std::optional<int> resolveCheckboxOrdinal(const QString& raw, const QString& expectedLine, int scanOrdinal);

// Many toggles of one note in one pass: each request is resolved as resolveCheckboxOrdinal resolves it against the
// text with the toggles before it applied. The new text, and for each request whether it found its line.
struct CheckboxRequest {
    QString expectedLine;
    int scanOrdinal = -1;
};
std::pair<QString, QList<bool>> togglingCheckboxes(
    const QString& raw, const QList<CheckboxRequest>& requests, const std::optional<QString>& doneOn);

// The bulk check-off: one write per note (ordered by path), each ticking its planned boxes (ordered by ordinal).
// Each line carries the line the scan read, so a note changed since cannot get the wrong box ticked.
struct BulkCheckboxPlan {
    struct Line {
        QString taskID;
        int ordinal = -1;
        QString expectedLine;
        bool operator==(const Line&) const = default;
    };
    struct FileWrite {
        QString sourcePath;
        QList<Line> lines;
        bool operator==(const FileWrite&) const = default;
    };
    struct Applied {
        QString text;
        QStringList flipped; // in plan order
    };
    QList<FileWrite> files;
    bool operator==(const BulkCheckboxPlan&) const = default;

    // The first task of each id counts.
    static BulkCheckboxPlan make(const QList<SourcedTask>& selected);
    // Ticks (and stamps, with a day) each planned line that still stands open, resolved against `raw` as read;
    // none when nothing was flipped.
    static std::optional<Applied> apply(
        const FileWrite& write, const QString& raw, const std::optional<QString>& doneOn);
};

QString stampedDone(const QString& line, const QString& day);
QString unstampedDone(const QString& line);

// The open tasks, then the settling ones (just ticked) that are not open any more.
QList<SourcedTask> visibleOpenTasks(const QList<SourcedTask>& open, const QList<SourcedTask>& settling);

} // namespace tollvane::VaultLibrary
