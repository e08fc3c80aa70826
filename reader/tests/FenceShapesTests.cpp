// Fenced code in list items, read by every reader of a note beside libcmark-gfm's reading of the same text: the
// shared fence tracking, the task reader the editor numbers its boxes with, the vault's task fold (the task list,
// Action Items and Home), the reader's block model, the outline's headings and the shared page. A fence that
// CommonMark keeps in an item by its container rules (other indentations, blank lines, lazy lines, nested items)
// used to run to the end of the note for all of them but the reference, hiding every task after it.
#include "markdown/HeadingFold.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/TaskLine.h"
#include "markdown/tests/GfmReadBack.h"
#include "reader/MarkdownToHTML.h"
#include "vault/VaultTaskFold.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

using namespace tollvane;

namespace {

// What a reader makes of a note: the lines of its fenced code (fence lines included), its task lines and heading
// lines (0-based), and the text of each code block.
struct Reading {
    std::set<int> code;
    std::set<int> tasks;
    std::set<int> headings;
    QStringList codeTexts;
};

// A code block's lines without their indentation and the blank lines after them: which lines are code is what the
// readers must agree on (the page's own tests hold what indentation each line keeps).
QString codeLines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line = line.trimmed();
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines.join(u'\n');
}

// The reference: libcmark-gfm with its task list extension. A fenced block that its item's end closed reports the
// line that ended it as its last (the parser finishes blocks there), so a block another node starts on ends before.
Reading reference(const QString& markdown)
{
    const test::GfmDocument doc(markdown, {"tasklist"});
    std::vector<cmark_node*> nodes;
    cmark_iter* it = cmark_iter_new(doc.root());
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;)
        if (ev == CMARK_EVENT_ENTER)
            nodes.push_back(cmark_iter_get_node(it));
    cmark_iter_free(it);

    Reading r;
    for (cmark_node* node : nodes) {
        const int start = cmark_node_get_start_line(node) - 1;
        int fenceLength = 0;
        int fenceOffset = 0;
        char fenceChar = 0;
        if (cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK
            && cmark_node_get_fenced(node, &fenceLength, &fenceOffset, &fenceChar)) {
            const int reported = cmark_node_get_end_line(node) - 1;
            const bool endedByNext
                = reported > start && std::any_of(nodes.begin(), nodes.end(), [&](cmark_node* other) {
                      return other != node && cmark_node_get_start_line(other) - 1 == reported;
                  });
            for (int line = start; line <= (endedByNext ? reported - 1 : reported); ++line)
                r.code.insert(line);
            r.codeTexts << codeLines(QString::fromUtf8(cmark_node_get_literal(node)));
        } else if (cmark_node_get_type(node) == CMARK_NODE_HEADING) {
            r.headings.insert(start);
        } else if (qstrcmp(cmark_node_get_type_string(node), "tasklist") == 0) {
            r.tasks.insert(start);
        }
    }
    return r;
}

std::set<int> fenceTrackCode(const std::vector<QStringView>& lines, bool tildes)
{
    std::set<int> code;
    MarkdownText::FenceTrack track;
    for (int i = 0; i < int(lines.size()); ++i)
        if (track.step(lines[size_t(i)], tildes) != MarkdownText::FenceTrack::Line::text)
            code.insert(i);
    return code;
}

// The reader's block model: code blocks, and a list item's line that opens a fence (the item, its code below it).
Reading blockModel(const QString& markdown, const std::vector<QStringView>& lines)
{
    Reading r;
    for (const NoteBlockParser::Parsed& parsed : NoteBlockParser::parseWithLineRanges(markdown)) {
        const int line = parsed.lineRange.lowerBound;
        const NoteBlock& block = parsed.block;
        const bool emptyItem = (block.as<NoteBlock::Bullet>() && block.as<NoteBlock::Bullet>()->text.isEmpty())
            || (block.as<NoteBlock::Ordered>() && block.as<NoteBlock::Ordered>()->text.isEmpty());
        if (block.kind() == NoteBlock::Kind::code
            || (emptyItem && (lines[size_t(line)].contains(u"```") || lines[size_t(line)].contains(u"~~~"))))
            r.code.insert(line);
        else if (block.kind() == NoteBlock::Kind::todo)
            r.tasks.insert(line);
    }
    return r;
}

std::set<int> vaultTaskLines(const QString& markdown)
{
    std::set<int> lines;
    const VaultLibrary::FoldedTasks folded
        = VaultLibrary::foldTasks(markdown, u"Shape"_qs, QString(), u"Shape.md"_qs, true, nullptr);
    for (const QList<SourcedTask>* tasks : {&folded.open, &folded.done})
        for (const SourcedTask& task : *tasks)
            lines.insert(task.id.mid(task.id.lastIndexOf(u'#') + 1).toInt());
    return lines;
}

// The shared page: the text of its code blocks, its boxes and its headings.
void expectPageReadsAsReference(const QString& markdown, const Reading& ref)
{
    const QString html = MarkdownToHTML::render(markdown);
    static const QRegularExpression codeBlock(
        u"<pre><code[^>]*>(.*?)</code></pre>"_qs, QRegularExpression::DotMatchesEverythingOption);
    QStringList texts;
    for (auto m = codeBlock.globalMatch(html); m.hasNext();)
        texts << codeLines(m.next().captured(1));
    EXPECT_EQ(texts, ref.codeTexts) << html.toStdString();
    EXPECT_EQ(html.count(u"<input type=\"checkbox\""_qs), qsizetype(ref.tasks.size())) << html.toStdString();
    static const QRegularExpression heading(u"<h[1-6]>"_qs);
    EXPECT_EQ(html.count(heading), qsizetype(ref.headings.size())) << html.toStdString();
}

} // namespace

TEST(FenceShapes, EveryReaderKeepsAListItemsCodeInTheItemAsTheReferenceDoes)
{
    // The shared page reads "+", "1)", a tab after the marker and a bare marker as a paragraph's text; the fence
    // under such an item is still the item's, and ends with it.
    struct Shape {
        const char* name;
        const char* markdown;
    };
    const Shape shapes[] = {
        {"on the item's line, closed", "- ```\n  code\n  ```\n- [ ] after"},
        {"on the item's line, ended by the next item", "- ```\n  - [ ] in code\n- [ ] after"},
        {"under the item's text", "- item\n  ```\n  - [ ] in code\n- [ ] after\n# After"},
        {"after a blank line", "- item\n\n  ```\n  code\n\n- [ ] after\n# After"},
        {"after blank lines, closed", "- item\n\n\n  ```\n  code\n  ```\n\n- [ ] after"},
        {"after more of the item's text", "- item\n  more\n  ```\n  code\n- [ ] after"},
        {"after a lazy line", "- item\nlazy\n  ```\n  code\n- [ ] after"},
        {"three columns past the item's text", "- item\n     ```\n  code\n- [ ] after"},
        {"four past the text after a blank: indented code", "- item\n\n      ```\n      code\n- [ ] after"},
        {"four past the text under it: more text", "- item\n      ```\n  code\n- [ ] after"},
        {"ordered item", "1. item\n\n   ```\n   code\n- [ ] after"},
        {"wide ordered marker", "10) item\n    ```\n    code\n- [ ] after"},
        {"spaces after the marker", "-   item\n    ```\n    code\n- [ ] after"},
        {"less than those spaces: the fence is the note's", "-   item\n  ```\n  code\n- [ ] hidden"},
        {"five spaces after the marker", "-     code\n  ```\n  more\n- [ ] after"},
        {"a tab after the marker", "-\titem\n  ```\n  code\n- [ ] after"},
        {"a tab before the fence", "- item\n\t```\n\tcode\n- [ ] after"},
        {"an empty item's line", "-\n  ```\n  code\n- [ ] after"},
        {"an empty item ends at a blank line", "-\n\n  ```\n  code\n- [ ] hidden"},
        {"a plus item", "+ item\n  ```\n  code\n- [ ] after"},
        {"nested item", "- a\n  - b\n    ```\n    code\n  - [ ] inner\n- [ ] after"},
        {"the outer item's after the nested one", "- a\n  - b\n\n  ```\n  code\n- [ ] after"},
        {"nested on one line", "- - ```\n    code\n- [ ] after"},
        {"a task item's fence", "- [ ] task\n  ```\n  - [ ] in code\n- [x] after"},
        {"closing run shorter than the opening", "- ````\n  ```\n  - [ ] in code\n  ````\n- [ ] after"},
        {"a closing line with text is code", "- ```\n  ```js\n  - [ ] in code\n  ```\n- [ ] after"},
        {"a closing line four past the text is code", "- ```\n      ```\n  - [ ] in code\n  ```\n- [ ] after"},
        {"closed at the note's margin: another fence opens", "- ```\n  code\n```\n- [ ] hidden"},
        {"a rule ends the item", "- item\n  ```\n  code\n---\n- [ ] after"},
        {"a heading in the item, then the fence", "- item\n  # Inside\n  ```\n  code\n- [ ] after"},
        {"a tilde fence", "- item\n  ~~~\n  code\n- [ ] after"},
        {"line ends with carriage returns", "- item\r\n\r\n  ```\r\n  code\r\n- [ ] after"},
        {"backticks closed on the item's line", "- ```a``` b\n  ```\n  code\n- [ ] after"},
        {"a number that cannot end a paragraph: the note's fence",
            "Text\n2. item\n   ```\n- [ ] in code\n```\n- [ ] after"},
        {"one that can", "Text\n1. item\n   ```\n- [ ] after"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QString markdown = QString::fromUtf8(shape.markdown);
        const std::vector<QStringView> lines = MarkdownText::splitLines(markdown);
        const Reading ref = reference(markdown);
        const bool tildes = markdown.contains(u"~~~");

        EXPECT_EQ(fenceTrackCode(lines, true), ref.code);
        if (!tildes) {
            EXPECT_EQ(fenceTrackCode(lines, false), ref.code);
        }
        const std::vector<int> boxes = TaskLine::checkboxLineIndices(lines);
        EXPECT_EQ(std::set<int>(boxes.begin(), boxes.end()), ref.tasks);
        EXPECT_EQ(vaultTaskLines(markdown), ref.tasks);
        const Reading model = blockModel(markdown, lines);
        EXPECT_EQ(model.code, ref.code);
        EXPECT_EQ(model.tasks, ref.tasks);
        std::set<int> headings;
        for (const HeadingFold::Heading& h : HeadingFold::headings(lines))
            headings.insert(h.lineIndex);
        EXPECT_EQ(headings, ref.headings);
        expectPageReadsAsReference(markdown, ref);
    }
}

// Outside any list a fence keeps the editor's rule, which is not CommonMark's: any indentation opens it and any line
// beginning with its three marks closes it, whatever follows them.
TEST(FenceShapes, OutsideAnyListTheEditorsRuleHolds)
{
    using L = MarkdownText::FenceTrack::Line;
    const QString markdown = u"    ```\n- [ ] in code\n```js\n- [ ] after\n````\n```\n# Heading"_qs;
    MarkdownText::FenceTrack track;
    std::vector<L> kinds;
    for (QStringView line : MarkdownText::splitLines(markdown))
        kinds.push_back(track.step(line));
    EXPECT_EQ(kinds, (std::vector<L> {L::opening, L::code, L::closing, L::text, L::opening, L::closing, L::text}));
}
