#include "vault/VaultTaskFold.h"

#include "foundation/SharedValues.h"
#include "markdown/TaskLine.h"
#include "platform/datadetect/DateDetector.h"
#include "vault/VaultText.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>

namespace tollvane::VaultLibrary {

namespace {

QRegularExpression rx(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression& cancelledStampRe()
{
    static const QRegularExpression re = rx(QStringLiteral(" ?") + ActionItem::cancelledDatePattern);
    return re;
}
const QRegularExpression& doneStampRe()
{
    static const QRegularExpression re = rx(ActionItem::doneDatePattern);
    return re;
}
const QRegularExpression& spacedDoneStampRe()
{
    static const QRegularExpression re = rx(QStringLiteral(" ") + ActionItem::doneDatePattern);
    return re;
}
const QRegularExpression& ownerSuffixRe()
{
    static const QRegularExpression re = rx(QStringLiteral("(\\s@\\S+|\\s\\(owner unclear\\))\\z"));
    return re;
}

enum class LineKind { checkbox, cancelled };

// Calls `visit(index, kind)` for every checkbox and cancelled line outside code fences, by the rule the editor
// numbers its checkboxes with: a task's ordinal names the same line in both.
template<typename Visit> void classify(const QStringList& lines, Visit&& visit)
{
    TaskLine::Reader reader;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const std::optional<TaskLine> task = reader.next(lines[i]))
            visit(i, task->isCheckbox() ? LineKind::checkbox : LineKind::cancelled);
    }
}

// Splits off one trailing carriage return, so edits work on the line and put the line end back.
struct LineEnd {
    QString line;
    bool cr = false;
    explicit LineEnd(const QString& full)
        : line(full)
        , cr(full.endsWith(QLatin1Char('\r')))
    {
        if (cr)
            line.chop(1);
    }
    QString restored(const QString& edited) const { return cr ? edited + QLatin1Char('\r') : edited; }
};

std::optional<QDateTime> isoDayDate(const QString& day)
{
    const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), Qt::LocalTime);
}

// `tail` as the end of `whole`'s own buffer when `whole` ends with it, else `tail` itself. A task keeps its line
// and its text, and the text is most often the end of the line: one buffer then holds both. The shared end keeps
// its terminator, and any edit of either string copies it first, as for any shared string.
QString sharedTail(const QString& whole, const QString& tail)
{
    if (tail.isEmpty() || !whole.endsWith(tail))
        return tail;
    QString out = whole;
    QString::DataPointer& d = out.data_ptr();
    if (!d.isMutable())
        return tail; // raw or static text: no buffer to share
    d.setBegin(d.data() + (whole.size() - tail.size()));
    d.size = tail.size();
    return out;
}

SourcedTask makeTask(const ActionItem& item, qsizetype index, const QString& rawLine, const QString& sourceTitle,
    const QString& sourceFolder, const QString& sourcePath, const DateDetector* detector, const QDateTime& now)
{
    SourcedTask t;
    // Both made at their own size: a vault's tasks are held for as long as it is open.
    const QString line = QString::number(index);
    t.id.reserve(sourcePath.size() + 1 + line.size());
    t.id.append(sourcePath).append(QLatin1Char('#')).append(line);
    if (item.tags.isEmpty()) {
        t.text = item.text;
    } else {
        qsizetype size = item.text.size();
        for (const QString& tag : item.tags)
            size += 2 + tag.size();
        t.text.reserve(size);
        t.text.append(item.text);
        for (const QString& tag : item.tags)
            t.text.append(QLatin1String(" #")).append(tag);
    }
    t.priority = item.priority;
    t.sourceTitle = sourceTitle;
    t.sourceFolder = sourceFolder;
    t.sourcePath = sourcePath;
    if (item.due)
        t.due = isoDayDate(*item.due);
    if (!t.due && detector) {
        if (const auto found = detector->firstMatch(item.text, now))
            t.due = found->date;
    }
    t.rawLine = rawLine;
    t.text = sharedTail(t.rawLine, t.text);
    // People and days repeat across a vault's tasks: one string each, as the scan keeps the notes' people.
    t.owner = SharedValues<QString>::process().shared(item.owner);
    t.ownerConfidence = item.ownerConfidence;
    return t;
}

// Index into `lines` of the checkbox line with this ordinal, or -1.
qsizetype lineOfOrdinal(const QStringList& lines, int ordinal)
{
    if (ordinal < 0)
        return -1;
    const QList<qsizetype> indices = checkboxLineIndices(lines);
    return ordinal < indices.size() ? indices[ordinal] : -1;
}

// Position of the checkbox marker ("[ ]", "[x]", "[X]") in a checkbox line.
qsizetype markerAt(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && VaultText::isBlank(line[i]))
        ++i;
    return i + 2;
}

} // namespace

const DateDetector* sharedDateDetector()
{
    static const std::unique_ptr<DateDetector> detector = DateDetector::create();
    return detector.get();
}

FoldedTasks foldTasks(const QString& body, const QString& sourceTitle, const QString& sourceFolder,
    const QString& sourcePath, bool keepsDone, const DateDetector* detector)
{
    return foldTasks(body, sourceTitle, sourceFolder, sourcePath, keepsDone, detector, QDateTime::currentDateTime());
}

FoldedTasks foldTasks(const QString& body, const QString& sourceTitle, const QString& sourceFolder,
    const QString& sourcePath, bool keepsDone, const DateDetector* detector, const QDateTime& now)
{
    FoldedTasks out;
    if (!body.contains(QLatin1String("- [")))
        return out;
    const QStringList lines = body.split(QLatin1Char('\n'));
    int ordinal = -1;
    classify(lines, [&](qsizetype i, LineKind kind) {
        const QString& raw = lines[i];
        const QString line = LineEnd(raw).line;
        if (kind == LineKind::cancelled) {
            if (!keepsDone)
                return;
            QString reopened = line;
            reopened.replace(reopened.indexOf(QLatin1String("[-]")), 3, QStringLiteral("[x]"));
            const auto m = cancelledStampRe().match(reopened);
            if (m.hasMatch())
                reopened.remove(m.capturedStart(0), m.capturedLength(0));
            const auto parsed = ActionItem::parseLine(reopened);
            if (!parsed || parsed->first.text.isEmpty())
                return;
            SourcedTask t = makeTask(parsed->first, i, raw, sourceTitle, sourceFolder, sourcePath, detector, now);
            t.checkboxOrdinal = -1;
            t.cancelled = true;
            out.done.append(std::move(t));
            return;
        }
        ++ordinal;
        const auto parsed = ActionItem::parseLine(line);
        if (!parsed || parsed->first.text.isEmpty() || (parsed->second && !keepsDone))
            return;
        SourcedTask t = makeTask(parsed->first, i, raw, sourceTitle, sourceFolder, sourcePath, detector, now);
        t.checkboxOrdinal = ordinal;
        t.doneOn = SharedValues<QString>::process().shared(parsed->first.doneOn);
        (parsed->second ? out.done : out.open).append(std::move(t));
    });
    return out;
}

bool isCheckboxLine(QStringView line)
{
    return TaskLine::isCheckboxLine(line);
}

QList<qsizetype> checkboxLineIndices(const QStringList& lines)
{
    QList<qsizetype> out;
    classify(lines, [&](qsizetype i, LineKind kind) {
        if (kind == LineKind::checkbox)
            out << i;
    });
    return out;
}

QList<qsizetype> cancelledLineIndices(const QStringList& lines)
{
    QList<qsizetype> out;
    classify(lines, [&](qsizetype i, LineKind kind) {
        if (kind == LineKind::cancelled)
            out << i;
    });
    return out;
}

std::optional<QString> togglingCheckbox(const QString& raw, int ordinal)
{
    return togglingCheckbox(raw, ordinal, std::nullopt);
}

namespace {

// A checkbox line with its box flipped, stamped or unstamped when a day is given. It stays a checkbox line.
QString toggledLine(const QString& full, const std::optional<QString>& doneOn)
{
    const LineEnd end(full);
    QString line = end.line;
    const qsizetype at = markerAt(line);
    const bool ticking = line.mid(at, 3) == u"[ ]";
    line.replace(at, 3, ticking ? QStringLiteral("[x]") : QStringLiteral("[ ]"));
    if (doneOn)
        line = ticking ? stampedDone(line, *doneOn) : unstampedDone(line);
    return end.restored(line);
}

} // namespace

std::optional<QString> togglingCheckbox(const QString& raw, int ordinal, const std::optional<QString>& doneOn)
{
    QStringList lines = raw.split(QLatin1Char('\n'));
    const qsizetype index = lineOfOrdinal(lines, ordinal);
    if (index < 0)
        return std::nullopt;
    lines[index] = toggledLine(lines[index], doneOn);
    return lines.join(QLatin1Char('\n'));
}

std::pair<QString, QList<bool>> togglingCheckboxes(
    const QString& raw, const QList<CheckboxRequest>& requests, const std::optional<QString>& doneOn)
{
    // A toggle keeps every line's kind, so the checkbox lines are found once; the lines by text answer the
    // "only line equal to it" fallback without a scan per request.
    QStringList lines = raw.split(QLatin1Char('\n'));
    const QList<qsizetype> indices = checkboxLineIndices(lines);
    QHash<QString, QList<int>> ordinalsByLine;
    for (qsizetype n = 0; n < indices.size(); ++n)
        ordinalsByLine[lines[indices[n]]].append(int(n));
    QList<bool> toggled;
    toggled.reserve(requests.size());
    bool changed = false;
    for (const CheckboxRequest& request : requests) {
        int ordinal = -1;
        if (request.scanOrdinal >= 0 && request.scanOrdinal < indices.size()
            && lines[indices[request.scanOrdinal]] == request.expectedLine) {
            ordinal = request.scanOrdinal;
        } else {
            const auto found = ordinalsByLine.constFind(request.expectedLine);
            if (found != ordinalsByLine.constEnd() && found->size() == 1)
                ordinal = found->first();
        }
        toggled.append(ordinal >= 0);
        if (ordinal < 0)
            continue;
        QString& line = lines[indices[ordinal]];
        auto old = ordinalsByLine.find(line);
        old->removeOne(ordinal);
        if (old->isEmpty())
            ordinalsByLine.erase(old);
        line = toggledLine(line, doneOn);
        ordinalsByLine[line].append(ordinal);
        changed = true;
    }
    return {changed ? lines.join(QLatin1Char('\n')) : raw, toggled};
}

std::optional<QString> rewritingCheckbox(
    const QString& raw, int ordinal, const std::function<QString(const QString&)>& transform)
{
    QStringList lines = raw.split(QLatin1Char('\n'));
    const qsizetype index = lineOfOrdinal(lines, ordinal);
    if (index < 0)
        return std::nullopt;
    const LineEnd end(lines[index]);
    lines[index] = end.restored(transform(end.line));
    return lines.join(QLatin1Char('\n'));
}

std::optional<int> resolveCheckboxOrdinal(const QString& raw, const QString& expectedLine, int scanOrdinal)
{
    const QStringList lines = raw.split(QLatin1Char('\n'));
    const QList<qsizetype> indices = checkboxLineIndices(lines);
    if (scanOrdinal >= 0 && scanOrdinal < indices.size() && lines[indices[scanOrdinal]] == expectedLine)
        return scanOrdinal;
    std::optional<int> found;
    for (qsizetype n = 0; n < indices.size(); ++n) {
        if (lines[indices[n]] != expectedLine)
            continue;
        if (found)
            return std::nullopt;
        found = int(n);
    }
    return found;
}

BulkCheckboxPlan BulkCheckboxPlan::make(const QList<SourcedTask>& selected)
{
    std::map<QString, QList<Line>> byPath; // plain text order of paths
    QSet<QString> ids;
    for (const SourcedTask& task : selected) {
        if (ids.contains(task.id))
            continue;
        ids.insert(task.id);
        byPath[task.sourcePath].append({task.id, task.checkboxOrdinal, task.rawLine});
    }
    BulkCheckboxPlan plan;
    for (auto& [path, lines] : byPath) {
        std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
            return a.ordinal != b.ordinal ? a.ordinal < b.ordinal : a.taskID < b.taskID;
        });
        plan.files.append({path, lines});
    }
    return plan;
}

std::optional<BulkCheckboxPlan::Applied> BulkCheckboxPlan::apply(
    const FileWrite& write, const QString& raw, const std::optional<QString>& doneOn)
{
    const QStringList read = raw.split(QLatin1Char('\n'));
    const QList<qsizetype> indices = checkboxLineIndices(read);
    QHash<QString, QList<int>> ordinalsByLine;
    for (qsizetype n = 0; n < indices.size(); ++n)
        ordinalsByLine[read[indices[n]]].append(int(n));
    QStringList lines = read;
    Applied out;
    for (const Line& planned : write.lines) {
        int ordinal = -1;
        if (planned.ordinal >= 0 && planned.ordinal < indices.size()
            && read[indices[planned.ordinal]] == planned.expectedLine) {
            ordinal = planned.ordinal;
        } else if (const auto found = ordinalsByLine.constFind(planned.expectedLine);
                   found != ordinalsByLine.constEnd() && found->size() == 1) {
            ordinal = found->first();
        }
        if (ordinal < 0)
            continue;
        QString& line = lines[indices[ordinal]];
        const LineEnd end(line);
        const QStringView trimmed = QStringView(end.line).trimmed();
        if (!trimmed.startsWith(QLatin1String("- [ ]")))
            continue; // done already, or no task line any more
        QString ticked = end.line;
        ticked.replace(ticked.indexOf(QLatin1String("[ ]")), 3, QStringLiteral("[x]"));
        if (doneOn)
            ticked = stampedDone(ticked, *doneOn);
        line = end.restored(ticked);
        out.flipped << planned.taskID;
    }
    if (out.flipped.isEmpty())
        return std::nullopt;
    out.text = lines.join(QLatin1Char('\n'));
    return out;
}

QString stampedDone(const QString& line, const QString& day)
{
    if (!ActionItem::isDay(day))
        return line;
    const LineEnd end(line);
    if (doneStampRe().match(end.line).hasMatch())
        return line;
    QString out = end.line;
    while (!out.isEmpty() && (out.back() == u' ' || out.back() == u'\t'))
        out.chop(1);
    const QString stamp = QStringLiteral(" \u2705 ") + day;
    const auto owner = ownerSuffixRe().match(out);
    if (owner.hasMatch())
        out.insert(owner.capturedStart(0), stamp);
    else
        out += stamp;
    return end.restored(out);
}

QString unstampedDone(const QString& line)
{
    QString out = line;
    for (const QRegularExpression* re : {&spacedDoneStampRe(), &doneStampRe()}) {
        const auto m = re->match(out);
        if (m.hasMatch()) {
            out.remove(m.capturedStart(0), m.capturedLength(0));
            return out;
        }
    }
    return out;
}

QList<SourcedTask> visibleOpenTasks(const QList<SourcedTask>& open, const QList<SourcedTask>& settling)
{
    if (settling.isEmpty())
        return open;
    QSet<QString> ids;
    for (const SourcedTask& t : open)
        ids.insert(t.id);
    QList<SourcedTask> out = open;
    for (const SourcedTask& t : settling) {
        if (!ids.contains(t.id))
            out << t;
    }
    return out;
}

} // namespace tollvane::VaultLibrary
