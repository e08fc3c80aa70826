#include "markdown/NoteBlockParser.h"

#include "markdown/HeadingLine.h"
#include "markdown/MarkdownText.h"
#include "markdown/SessionMarker.h"
#include "markdown/TaskLine.h"
#include "tasks/TaskDisplay.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tollvane {

namespace {

bool isDividerText(QStringView t)
{
    if (t.size() < 3)
        return false;
    const QChar first = t[0];
    if (first != u'-' && first != u'*' && first != u'_')
        return false;
    return std::all_of(t.begin(), t.end(), [first](QChar c) { return c == first; });
}

std::mutex& memoMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct VisibleTextsMemo {
    std::optional<QString> key;
    std::optional<QList<QString>> value;
};

VisibleTextsMemo& memo()
{
    static VisibleTextsMemo value;
    return value;
}

std::atomic<int> g_visibleTextsParseCount {0};

// The last text parsed with line ranges and its blocks: a pass asks for the tables and for the block outline
// of the same text.
struct ParsedMemo {
    QString key;
    std::shared_ptr<const std::vector<NoteBlockParser::Parsed>> value;
};

ParsedMemo& parsedMemo()
{
    static ParsedMemo value;
    return value;
}

} // namespace

const QSet<QString>& NoteBlockParser::imageExtensions()
{
    static const QSet<QString> extensions {
        u"png"_qs, u"jpg"_qs, u"jpeg"_qs, u"gif"_qs, u"heic"_qs, u"webp"_qs, u"tiff"_qs, u"bmp"_qs, u"avif"_qs};
    return extensions;
}

QString NoteBlockParser::pathExtension(QStringView name)
{
    QStringView component = name;
    while (component.endsWith(u'/'))
        component.chop(1);
    const qsizetype slash = component.lastIndexOf(u'/');
    if (slash >= 0)
        component = component.mid(slash + 1);
    const qsizetype dot = component.lastIndexOf(u'.');
    // A leading dot names a hidden file, not an extension.
    if (dot <= 0)
        return QString();
    return component.mid(dot + 1).toString().toLower();
}

std::optional<int> NoteBlockParser::frontmatterZoneEnd(const std::vector<QStringView>& lines)
{
    if (lines.empty() || MarkdownText::trimmed(lines[0]) != u"---")
        return std::nullopt;
    for (size_t i = 1; i < lines.size(); ++i)
        if (MarkdownText::trimmed(lines[i]) == u"---")
            return int(i);
    return std::nullopt;
}

std::optional<NoteBlockParser::OrderedMatch> NoteBlockParser::orderedListMatch(QStringView t)
{
    const int run = MarkdownText::numericRunLength(t);
    if (run == 0)
        return std::nullopt;
    const auto value = MarkdownText::asciiInteger(t.first(run));
    if (!value)
        return std::nullopt;
    if (t.size() < run + 2 || (t[run] != u'.' && t[run] != u')') || t[run + 1] != u' ')
        return std::nullopt;
    return OrderedMatch {*value, t.mid(run + 2)};
}

std::optional<QStringView> NoteBlockParser::embedName(QStringView t)
{
    if (t.size() <= 5 || !t.startsWith(u"![[") || !t.endsWith(u"]]"))
        return std::nullopt;
    const QStringView name = t.mid(3, t.size() - 5);
    if (name.isEmpty() || name.contains(u"[[") || name.contains(u"]]"))
        return std::nullopt;
    return name;
}

QList<QString> NoteBlockParser::splitTableCells(QStringView t)
{
    QStringView rest = t;
    if (rest.startsWith(u'|'))
        rest = rest.mid(1);
    if (rest.endsWith(u'|') && !rest.endsWith(u"\\|"))
        rest.chop(1);

    QList<QString> cells;
    QString cell;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (c == u'\\' && i + 1 < rest.size() && rest[i + 1] == u'|') {
            cell += u'|';
            ++i;
        } else if (c == u'|') {
            cells.push_back(MarkdownText::trimmed(cell).toString());
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.push_back(MarkdownText::trimmed(cell).toString());
    return cells;
}

std::optional<QList<TableAlignment>> NoteBlockParser::delimiterAlignments(QStringView t)
{
    QList<TableAlignment> alignments;
    for (const QString& cell : splitTableCells(t)) {
        if (cell.isEmpty())
            return std::nullopt;
        const bool leading = cell.startsWith(u':');
        const bool trailing = cell.endsWith(u':');
        QStringView core = cell;
        while (core.startsWith(u':'))
            core = core.mid(1);
        while (core.endsWith(u':'))
            core.chop(1);
        if (core.isEmpty() || !std::all_of(core.begin(), core.end(), [](QChar c) { return c == u'-'; }))
            return std::nullopt;
        if (trailing && leading)
            alignments.push_back(TableAlignment::center);
        else if (trailing)
            alignments.push_back(TableAlignment::right);
        else
            alignments.push_back(TableAlignment::left);
    }
    return alignments;
}

QList<QString> NoteBlockParser::normalizedRow(QList<QString> row, int headerCount)
{
    if (headerCount <= 0 || row.size() == headerCount)
        return row;
    if (row.size() < headerCount) {
        while (row.size() < headerCount)
            row.push_back(QString());
        return row;
    }
    QList<QString> result = row.mid(0, headerCount - 1);
    result.push_back(row.mid(headerCount - 1).join(u" | "));
    return result;
}

std::vector<NoteBlockParser::Parsed> NoteBlockParser::parseWithLineRanges(QStringView text)
{
    {
        std::lock_guard lock(memoMutex());
        if (parsedMemo().value && parsedMemo().key == text)
            return *parsedMemo().value;
    }
    auto parsed = std::make_shared<const std::vector<Parsed>>(parseWithLineRangesUncached(text));
    std::lock_guard lock(memoMutex());
    parsedMemo() = {text.toString(), parsed};
    return *parsed;
}

std::vector<NoteBlockParser::Parsed> NoteBlockParser::parseWithLineRangesUncached(QStringView text)
{
    const std::vector<QStringView> lines = MarkdownText::splitLines(text);
    const int count = int(lines.size());
    const std::vector<int> checkboxLines = TaskLine::checkboxLineIndices(lines);
    const int frontmatterEnd = frontmatterZoneEnd(lines).value_or(-1);
    MarkdownText::FenceTrack fences;

    std::vector<Parsed> result;
    result.reserve(lines.size());
    auto add = [&](NoteBlock block, int line) { result.push_back({std::move(block), {line, line + 1}}); };

    size_t nextCheckbox = 0; // checkbox lines ascend, so one cursor finds each line's ordinal
    for (int i = 0; i < count;) {
        const QStringView line = lines[size_t(i)];
        const QStringView t = MarkdownText::trimmed(line);
        const bool inFrontmatter = i <= frontmatterEnd;
        while (nextCheckbox < checkboxLines.size() && checkboxLines[nextCheckbox] < i)
            ++nextCheckbox;
        const bool isCheckbox = nextCheckbox < checkboxLines.size() && checkboxLines[nextCheckbox] == i;

        // A fence of backticks or of tildes; only a fence of the same character closes it. A list item's line that
        // opens one is the item, its text the code under it.
        int itemText = -1;
        if (fences.step(line, true, &itemText) != MarkdownText::FenceTrack::Line::text) {
            if (itemText < 0)
                add(NoteBlock::Code {t.toString()}, i);
            else if (const auto ordered = orderedListMatch(t))
                add(NoteBlock::Ordered {ordered->ordinal, QString()}, i);
            else
                add(NoteBlock::Bullet {QString()}, i);
            ++i;
            continue;
        }
        // A table's layout comment and a dictation's session marker are for the program, not the reader.
        if (t.isEmpty() || t.startsWith(u"<!-- tollvane:table") || SessionMarker::isMarkerLine(t)) {
            add(NoteBlock::Space {}, i++);
            continue;
        }
        if (!inFrontmatter && isDividerText(t)) {
            add(NoteBlock::Divider {}, i++);
            continue;
        }
        if (const auto heading = HeadingLine::match(line)) {
            const QString headingText = HeadingLine::text(line, *heading).toString();
            if (heading->level == 3)
                add(NoteBlock::H3 {headingText}, i++);
            else if (heading->level == 2)
                add(NoteBlock::H2 {headingText}, i++);
            else
                add(NoteBlock::H1 {headingText}, i++);
            continue;
        }
        if (isCheckbox) {
            // The ordinal is the line's place in the checkbox list itself, so that it names the same task
            // as the vault's toggles even where a table row holds a checkbox line.
            const auto task = TaskLine::match(line);
            auto [shown, owner] = TaskDisplay::present(MarkdownText::trimmed(line.mid(task->boxEnd)).toString());
            add(NoteBlock::Todo {task->isDone(), std::move(shown), qint64(nextCheckbox), std::move(owner)}, i++);
            continue;
        }
        if (t.startsWith(u"- ") || t.startsWith(u"* ")) {
            add(NoteBlock::Bullet {t.mid(2).toString()}, i++);
            continue;
        }
        if (t.startsWith(u"> ")) {
            add(NoteBlock::Quote {t.mid(2).toString()}, i++);
            continue;
        }
        if (const auto ordered = orderedListMatch(t)) {
            add(NoteBlock::Ordered {ordered->ordinal, ordered->text.toString()}, i++);
            continue;
        }
        if (const auto name = embedName(t)) {
            if (imageExtensions().contains(pathExtension(*name)))
                add(NoteBlock::Image {name->toString()}, i++);
            else
                add(NoteBlock::Attachment {name->toString()}, i++);
            continue;
        }
        if (!inFrontmatter && t.contains(u'|') && i + 1 < count) {
            const auto alignments = delimiterAlignments(MarkdownText::trimmed(lines[size_t(i) + 1]));
            if (alignments) {
                QList<QString> header = splitTableCells(t);
                if (header.size() == alignments->size()) {
                    const int headerCount = int(header.size());
                    QList<QList<QString>> rows;
                    int end = i + 2;
                    while (end < count) {
                        const QStringView row = MarkdownText::trimmed(lines[size_t(end)]);
                        if (!row.contains(u'|'))
                            break;
                        rows.push_back(normalizedRow(splitTableCells(row), headerCount));
                        ++end;
                    }
                    end = std::min(end, count);
                    result.push_back({NoteBlock::Table {std::move(header), *alignments, std::move(rows)}, {i, end}});
                    i = end;
                    continue;
                }
            }
        }
        add(NoteBlock::Para {t.toString()}, i++);
    }
    return result;
}

std::vector<NoteBlock> NoteBlockParser::parse(QStringView text)
{
    std::vector<NoteBlock> blocks;
    for (Parsed& parsed : parseWithLineRanges(text))
        blocks.push_back(std::move(parsed.block));
    return blocks;
}

std::vector<NoteBlockParser::TableLineRange> NoteBlockParser::tableLineRanges(QStringView text)
{
    std::vector<TableLineRange> tables;
    // A text without a pipe has no table; skip the parse.
    if (!text.contains(u'|'))
        return tables;
    for (Parsed& parsed : parseWithLineRanges(text)) {
        if (auto* table = std::get_if<NoteBlock::Table>(&parsed.block.value))
            tables.push_back(
                {parsed.lineRange, std::move(table->header), std::move(table->alignment), std::move(table->rows)});
    }
    return tables;
}

QString NoteBlockParser::removingWikilinkBrackets(QStringView text)
{
    // The repeated replacement only ever works at or after the last "[[" it removed, and the "]]" it pairs
    // with is never before the last one it removed, so one forward walk over the characters still present
    // does it. `live` skips removed units (with path halving, as in a disjoint-set forest).
    const qsizetype n = text.size();
    if (n < 4 || !text.contains(u"[["))
        return text.toString();
    std::vector<qsizetype> nextLive(size_t(n) + 1);
    for (qsizetype i = 0; i <= n; ++i)
        nextLive[size_t(i)] = i;
    std::vector<bool> removed(size_t(n), false);
    auto live = [&](qsizetype i) {
        while (i < n && nextLive[size_t(i)] != i) {
            nextLive[size_t(i)] = nextLive[size_t(nextLive[size_t(i)])];
            i = nextLive[size_t(i)];
        }
        return i;
    };
    auto remove = [&](qsizetype i) {
        removed[size_t(i)] = true;
        nextLive[size_t(i)] = i + 1;
    };
    auto pairAt = [&](qsizetype i, char16_t c, qsizetype* second) {
        if (i >= n || text[i] != c)
            return false;
        *second = live(i + 1);
        return *second < n && text[*second] == c;
    };

    qsizetype openScan = 0;
    qsizetype closeFrontier = 0;
    for (;;) {
        qsizetype open = live(openScan);
        qsizetype openSecond = n;
        while (open < n && !pairAt(open, u'[', &openSecond))
            open = live(open + 1);
        if (open >= n)
            break;
        qsizetype close = live(std::max(live(openSecond + 1), closeFrontier));
        qsizetype closeSecond = n;
        while (close < n && !pairAt(close, u']', &closeSecond))
            close = live(close + 1);
        if (close >= n)
            break;
        remove(open);
        remove(openSecond);
        remove(close);
        remove(closeSecond);
        closeFrontier = live(closeSecond + 1);
        openScan = live(open);
    }
    QString result;
    result.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        if (!removed[size_t(i)])
            result += text[i];
    return result;
}

std::optional<QString> NoteBlockParser::visibleText(const NoteBlock& block)
{
    return std::
        visit(
            [](const auto& b)
                -> std::
                    optional<QString> {
                        using T = std::decay_t<decltype(b)>;
                        if constexpr (
                            std::is_same_v<T,
                                NoteBlock::H1> || std::is_same_v<T, NoteBlock::H2> || std::is_same_v<T, NoteBlock::H3> || std::is_same_v<T, NoteBlock::Bullet> || std::is_same_v<T, NoteBlock::Quote> || std::is_same_v<T, NoteBlock::Para> || std::is_same_v<T, NoteBlock::Ordered> || std::is_same_v<T, NoteBlock::Todo>) {
                            return removingWikilinkBrackets(b.text);
                        } else if constexpr (std::is_same_v<T, NoteBlock::Table>) {
                            QList<QString> cells;
                            for (const QString& cell : b.header)
                                cells.push_back(removingWikilinkBrackets(cell));
                            for (const QList<QString>& row : b.rows)
                                for (const QString& cell : row)
                                    cells.push_back(removingWikilinkBrackets(cell));
                            return cells.join(u' ');
                        } else {
                            return std::nullopt;
                        }
                    },
            block.value);
}

QList<QString> NoteBlockParser::visibleTexts(const QString& text)
{
    {
        std::lock_guard lock(memoMutex());
        if (memo().key && *memo().key == text && memo().value)
            return *memo().value;
    }
    ++g_visibleTextsParseCount;
    QList<QString> texts;
    for (const NoteBlock& block : parse(text))
        texts.push_back(visibleText(block).value_or(QString()));
    {
        std::lock_guard lock(memoMutex());
        memo().key = text;
        memo().value = texts;
    }
    return texts;
}

int NoteBlockParser::debugVisibleTextsParseCount()
{
    return g_visibleTextsParseCount.load();
}

} // namespace tollvane
