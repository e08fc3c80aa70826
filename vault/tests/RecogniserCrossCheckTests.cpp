// One heading recogniser and one task-line recogniser serve every reader of the dialect; this table checks that
// the lexer, the block parser, the checkbox list, heading folds, placeholders and paragraph metrics agree.
#include "design/ActiveLineTypingFont.h"
#include "markdown/EmptyBlockPlaceholder.h"
#include "markdown/HeadingFold.h"
#include "markdown/HeadingLine.h"
#include "markdown/ListMarkers.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/StyleRuns.h"
#include "markdown/TaskLine.h"
#include "vault/VaultTaskFold.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::MarkdownEditorStyle;

namespace {

enum class Task { none, open, done };

struct Row {
    const char16_t* line;
    int heading; // 0: no heading
    Task task;
    bool markerOnly = false;
};

const Row kRows[] = {
    {u"# One", 1, Task::none},
    {u"## Two", 2, Task::none},
    {u"### Three", 3, Task::none},
    {u"#### Four", 0, Task::none},
    {u"#NoSpace", 0, Task::none},
    {u"##NoSpace", 0, Task::none},
    {u"  ## Indented", 2, Task::none},
    {u"\t### Tabbed", 3, Task::none},
    {u"# ", 1, Task::none, true},
    {u"## ", 2, Task::none, true},
    {u"#", 0, Task::none},
    {u"# Title\r", 1, Task::none},
    {u"## \r", 2, Task::none, true},
    {u"- [ ] open", 0, Task::open},
    {u"- [x] done", 0, Task::done},
    {u"- [X] done", 0, Task::done},
    {u"- [ ]", 0, Task::open},
    {u"- [x]done", 0, Task::done},
    {u"  - [ ] indented", 0, Task::open},
    {u"\t- [x] tabbed", 0, Task::done},
    {u"- [ ] crlf\r", 0, Task::open},
    {u"- [x]\r", 0, Task::done},
    {u"* [ ] star", 0, Task::none},
    {u"-[ ] tight", 0, Task::none},
    {u"- [-] cancelled ❌ 2025-03-14", 0, Task::none},
    {u"- [y] other", 0, Task::none},
    {u"plain", 0, Task::none},
};

int lexedHeading(const StyleRunLines& runs)
{
    for (const StyleRun& r : runs.line(0)) {
        if (r.role == Role::heading1)
            return 1;
        if (r.role == Role::heading2)
            return 2;
        if (r.role == Role::heading3)
            return 3;
    }
    return 0;
}

int parsedHeading(const NoteBlock& block)
{
    switch (block.kind()) {
    case NoteBlock::Kind::h1:
        return 1;
    case NoteBlock::Kind::h2:
        return 2;
    case NoteBlock::Kind::h3:
        return 3;
    default:
        return 0;
    }
}

Task parsedTask(const NoteBlock& block)
{
    if (const auto* todo = block.as<NoteBlock::Todo>())
        return todo->done ? Task::done : Task::open;
    return Task::none;
}

Task recognisedTask(QStringView line)
{
    const auto task = TaskLine::match(line);
    if (!task || !task->isCheckbox())
        return Task::none;
    return task->isDone() ? Task::done : Task::open;
}

} // namespace

TEST(RecogniserCrossCheck, EveryReaderAgreesOnHeadingsAndTasks)
{
    for (const Row& row : kRows) {
        const QString line = QString::fromUtf16(row.line);
        const std::string name = line.toStdString();
        const auto runs = styleRuns(line);
        const auto blocks = NoteBlockParser::parse(line);
        ASSERT_EQ(blocks.size(), 1u) << name;

        // Headings.
        EXPECT_EQ(HeadingLine::match(line) ? HeadingLine::match(line)->level : 0, row.heading) << name;
        EXPECT_EQ(ActiveLineTypingFont::headingLevel(line).value_or(0), row.heading) << name;
        EXPECT_EQ(HeadingFold::headingLevel(line).value_or(0), row.heading) << name;
        EXPECT_EQ(parsedHeading(blocks[0]), row.heading) << name;
        const bool lexedAsHeading
            = lexedHeading(runs) > 0 || paragraphKind(line, runs.line(0)) == ParagraphKind::heading;
        EXPECT_EQ(lexedAsHeading, row.heading > 0) << name;
        if (row.heading > 0 && !row.markerOnly) {
            EXPECT_EQ(lexedHeading(runs), row.heading) << name;
        }
        EXPECT_EQ(markerOnlyHeadingLevel(line).has_value(), row.markerOnly) << name;
        EXPECT_EQ(EmptyBlockPlaceholder::headingLevel(line).has_value(), row.markerOnly && !line.endsWith(u'\r'))
            << name;

        // Tasks.
        EXPECT_EQ(recognisedTask(line), row.task) << name;
        EXPECT_EQ(parsedTask(blocks[0]), row.task) << name;
        const bool lexedTask = !runs.line(0).empty() && runs.line(0)[0].role == Role::checkbox;
        EXPECT_EQ(lexedTask, row.task != Task::none) << name;
        EXPECT_EQ(TaskLine::checkboxLineIndices({line}).size(), row.task != Task::none ? 1u : 0u) << name;
        EXPECT_EQ(VaultLibrary::isCheckboxLine(line), row.task != Task::none) << name;
        const auto ranges = MarkdownEditorLineRanges::lineRanges({line});
        const auto labels = completedTaskLabelRangesByLine(line, ranges, runs);
        if (row.task == Task::open || row.task == Task::none) {
            EXPECT_TRUE(labels.isEmpty()) << name;
        }
        const auto prefix = hangingIndentPrefix(line);
        const bool taskPrefix = prefix && prefix->marker.startsWith(u"- [");
        EXPECT_EQ(taskPrefix, row.task != Task::none) << name;
    }
}

TEST(RecogniserCrossCheck, FencedLinesAreNeitherHeadingsNorTasksAnywhere)
{
    const QString text = u"```\n# fenced heading\n- [ ] fenced task\n```\n- [ ] after"_qs;
    const auto lines = MarkdownText::splitLines(text);
    const auto runs = styleRuns(text);
    const auto blocks = NoteBlockParser::parse(text);
    EXPECT_EQ(TaskLine::checkboxLineIndices(lines), (std::vector<int> {4}));
    EXPECT_TRUE(HeadingFold::headings(lines).empty());
    for (int i : {1, 2}) {
        EXPECT_EQ(runs.line(i)[0].role, Role::codeBlock) << i;
        EXPECT_EQ(blocks[size_t(i)].kind(), NoteBlock::Kind::code) << i;
    }
    EXPECT_EQ(blocks[4], NoteBlock(NoteBlock::Todo {false, u"after"_qs, 0, std::nullopt}));
}

// A task is toggled and rewritten by its checkbox ordinal as the vault counts it, so the parser's to-do ordinals
// must name the same lines.
TEST(RecogniserCrossCheck, TodoOrdinalsNameTheVaultsCheckboxLines)
{
    const QString text
        = u"---\n- [ ] in frontmatter\n---\n- [ ] a\r\n- [-] cancelled ❌ 2025-03-14\n```\n- [x] fenced\n"
          u"```\n| - [ ] cell | b |\n|---|---|\n- [x] row | c\n  - [X] nested\n* [ ] star\n- [x]tight"_qs;
    const QList<qsizetype> vaultLines = VaultLibrary::checkboxLineIndices(text.split(u'\n'));
    std::vector<int> todoLines(size_t(vaultLines.size()), -1);
    for (const auto& parsed : NoteBlockParser::parseWithLineRanges(text)) {
        if (const auto* todo = parsed.block.as<NoteBlock::Todo>()) {
            ASSERT_LT(todo->ordinal, vaultLines.size());
            todoLines[size_t(todo->ordinal)] = parsed.lineRange.lowerBound;
        }
    }
    for (qsizetype n = 0; n < vaultLines.size(); ++n) {
        // A checkbox line that is a table row has no to-do block, but keeps its place in the count.
        if (todoLines[size_t(n)] >= 0) {
            EXPECT_EQ(todoLines[size_t(n)], vaultLines[n]) << n;
        }
    }
    std::vector<int> ours;
    for (int i : TaskLine::checkboxLineIndices(MarkdownText::splitLines(text)))
        ours.push_back(i);
    EXPECT_EQ(ours, std::vector<int>(vaultLines.begin(), vaultLines.end()));
    EXPECT_EQ(vaultLines, (QList<qsizetype> {1, 3, 10, 11, 13}));
}

// Fenced code: a line that begins with three backticks opens or closes a fence (tildes do not fence), and a fence
// opened in a list item ends with the item. The vault flipped at every such line, an item's fence included, so a
// task after an item's fence was lost or a code line taken for one. The editor's ordinals, the vault's toggles and
// its task list all name the same lines.
TEST(RecogniserCrossCheck, FenceShapesHideTheSameTaskLinesEverywhere)
{
    const struct {
        const char16_t* name;
        const char16_t* text;
        std::vector<int> tasks; // the checkbox lines
    } cases[] = {
        {u"plain fence", u"```js\n- [ ] code\n```\n- [ ] after", {3}},
        {u"tildes are no fence", u"~~~\n- [ ] a\n~~~\n- [ ] b", {1, 3}},
        {u"any fence line closes", u"```\n``` more\n- [ ] a\n```\n- [ ] code", {2}},
        {u"item's fence ended with the item", u"- a\n  ```\n  - [ ] code\n- [ ] after\n```\n- [ ] fenced", {3}},
        {u"fence on the item's line", u"- ```\n  - [ ] code\n  ```\n  - [ ] nested", {3}},
        {u"item's fence closed under it", u"- a\n  ```\n  - [ ] code\n  ```\n  - [ ] nested\n- [x] next", {4, 5}},
        {u"CRLF", u"```\r\n- [ ] code\r\n```\r\n- [ ] after\r", {3}},
        {u"unclosed", u"- [ ] before\n```\n- [ ] code", {0}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const std::string name = QString::fromUtf16(c.name).toStdString();
        const QStringList lines = text.split(u'\n');
        const std::vector<int> editor = TaskLine::checkboxLineIndices(MarkdownText::splitLines(text));
        EXPECT_EQ(editor, c.tasks) << name;
        const QList<qsizetype> vault = VaultLibrary::checkboxLineIndices(lines);
        EXPECT_EQ(std::vector<int>(vault.begin(), vault.end()), c.tasks) << name;
        // The task list holds the same lines.
        const VaultLibrary::FoldedTasks folded
            = VaultLibrary::foldTasks(text, u"T"_qs, QString(), u"n.md"_qs, true, nullptr);
        std::vector<int> listed;
        for (const auto& list : {folded.open, folded.done})
            for (const SourcedTask& t : list)
                listed.push_back(t.id.section(u'#', -1).toInt());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.tasks) << name;
        // The block parser's to-do ordinals, and a box ticked by its ordinal ticks that line in the file.
        for (const auto& parsed : NoteBlockParser::parseWithLineRanges(text)) {
            if (const auto* todo = parsed.block.as<NoteBlock::Todo>()) {
                ASSERT_LT(size_t(todo->ordinal), c.tasks.size()) << name;
                EXPECT_EQ(parsed.lineRange.lowerBound, c.tasks[size_t(todo->ordinal)]) << name;
            }
        }
        for (size_t n = 0; n < c.tasks.size(); ++n) {
            const std::optional<QString> toggled = VaultLibrary::togglingCheckbox(text, int(n));
            ASSERT_TRUE(toggled) << name;
            const QStringList after = toggled->split(u'\n');
            ASSERT_EQ(after.size(), lines.size()) << name;
            for (qsizetype i = 0; i < lines.size(); ++i)
                EXPECT_EQ(after[i] != lines[i], i == c.tasks[n]) << name << " line " << i;
        }
    }
}
