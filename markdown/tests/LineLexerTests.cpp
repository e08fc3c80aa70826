#include "markdown/LineLexer.h"

#include <QString>
#include <gtest/gtest.h>
#include <random>

using namespace tollvane;
using namespace tollvane::MarkdownEditorStyle;

namespace {

// A compact picture of a run: its text, role and the flags that matter to a test.
struct Piece {
    QString text;
    Role role;
    bool concealable = false;
    bool alwaysConceals = false;
    bool widthPreserving = false;
    bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Piece& p)
{
    return os << "{" << p.text.toStdString() << "," << int(p.role) << "," << p.concealable << p.alwaysConceals
              << p.widthPreserving << "}";
}

std::vector<Piece> lexLine(const QString& line, LineLexerState* state = nullptr)
{
    LineLexerState local;
    LineLexerState& s = state ? *state : local;
    std::vector<Piece> out;
    int expected = 0;
    for (const LineRun& r : runs(line, s)) {
        EXPECT_GE(r.range.location, expected) << "runs overlap";
        expected = r.range.end();
        out.push_back(
            {line.mid(r.range.location, r.range.length), r.role, r.concealable, r.alwaysConceals, r.widthPreserving});
    }
    return out;
}

Piece body(const char16_t* t)
{
    return {QString::fromUtf16(t), Role::body};
}
Piece delim(const char16_t* t)
{
    return {QString::fromUtf16(t), Role::syntax, true, true};
}

} // namespace

TEST(LineLexer, InlineScanTable)
{
    struct Case {
        QString line;
        std::vector<Piece> expected;
    };
    const Case cases[] = {
        {u"a *b* c"_qs, {body(u"a "), delim(u"*"), {u"b"_qs, Role::italic}, delim(u"*"), body(u" c")}},
        {u"a * b"_qs, {body(u"a * b")}},
        {u"**bold"_qs, {body(u"**bold")}},
        {u"x ****"_qs, {body(u"x "), delim(u"**"), {QString(), Role::bold}, delim(u"**")}},
        {u"x **b** y"_qs, {body(u"x "), delim(u"**"), {u"b"_qs, Role::bold}, delim(u"**"), body(u" y")}},
        {u"`code` x"_qs, {delim(u"`"), {u"code"_qs, Role::inlineCode}, delim(u"`"), body(u" x")}},
        {u"~~gone~~"_qs, {delim(u"~~"), {u"gone"_qs, Role::strikethrough}, delim(u"~~")}},
        {u"==mark=="_qs, {delim(u"=="), {u"mark"_qs, Role::highlight}, delim(u"==")}},
        {u"end ~~"_qs, {body(u"end ~~")}},
        {u"[label](x)"_qs, {delim(u"["), {u"label"_qs, Role::link}, delim(u"](x)")}},
        {u"[label](a b)"_qs, {body(u"[label](a b)")}},
        {u"[](x)"_qs, {body(u"[](x)")}},
        {u"[a]("_qs, {body(u"[a](")}},
        {u"![[photo.png]]"_qs, {body(u"![[photo.png]]")}},
        {u"![alt](x.png)"_qs, {body(u"![alt](x.png)")}},
        {u"[[Note]]"_qs,
            {{u"[["_qs, Role::wikilinkBracket, true}, {u"Note"_qs, Role::wikilink},
                {u"]]"_qs, Role::wikilinkBracket, true}}},
        {u"[[]]"_qs, {body(u"[[]]")}},
        // A keycap emoji starts with "*" but is one character: not an emphasis delimiter.
        {u"*\uFE0F\u20E3 a*"_qs, {body(u"*\uFE0F\u20E3 a*")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lexLine(c.line), c.expected) << c.line.toStdString();
}

TEST(LineLexer, BlockRulesTable)
{
    struct Case {
        QString line;
        std::vector<Piece> expected;
    };
    const Case cases[] = {
        {u"# "_qs, {{u"# "_qs, Role::syntax, true, true, true}}},
        {u"### Title"_qs, {{u"### "_qs, Role::syntax, true, true}, {u"Title"_qs, Role::heading3}}},
        {u"## a **b**"_qs, {{u"## "_qs, Role::syntax, true, true}, {u"a **b**"_qs, Role::heading2}}},
        {u"#### x"_qs, {body(u"#### x")}},
        {u"#x"_qs, {body(u"#x")}},
        {u"  - [x] done"_qs, {{u"  - [x] "_qs, Role::checkbox}, body(u"done")}},
        {u"- [ ]"_qs, {{u"- [ ]"_qs, Role::checkbox}}},
        {u"* [ ] x"_qs, {{u"* "_qs, Role::listMarker, true}, body(u"[ ] x")}},
        {u"- [-] dropped"_qs, {{u"- "_qs, Role::listMarker, true}, body(u"[-] dropped")}},
        {u"> [!note] Title"_qs, {{u"> [!note] "_qs, Role::callout, true, true}, {u"Title"_qs, Role::callout}}},
        {u"> [!tip]"_qs, {{u"> [!tip]"_qs, Role::callout, true, true, true}}},
        {u"> > x"_qs, {{u"> "_qs, Role::quote, true, true}, body(u"> x")}},
        {u"- item"_qs, {{u"- "_qs, Role::listMarker, true}, body(u"item")}},
        {u"1) item"_qs, {{u"1) "_qs, Role::listMarker, true}, body(u"item")}},
        {u"12. item"_qs, {{u"12. "_qs, Role::listMarker, true}, body(u"item")}},
        {u"1.item"_qs, {body(u"1.item")}},
        {u"a. item"_qs, {body(u"a. item")}},
        {u"***"_qs, {{u"***"_qs, Role::divider, true, true}}},
        {u"- - -"_qs, {{u"- "_qs, Role::listMarker, true}, body(u"- -")}},
        {u"   "_qs, {}},
        {u""_qs, {}},
        {u"# Title\r"_qs, {{u"# "_qs, Role::syntax, true, true}, {u"Title"_qs, Role::heading1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lexLine(c.line), c.expected) << c.line.toStdString();

    LineLexerState state;
    runs(u"1. x", state);
    EXPECT_TRUE(runs(u"1. x", state).front().orderedMarkerInk);
}

TEST(LineLexer, FencesCarryTheirLanguageAndCloseOnAnyFenceLine)
{
    LineLexerState state;
    const auto open = lexLine(u"```yaml"_qs, &state);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].role, Role::syntax);
    EXPECT_TRUE(state.inFence);
    EXPECT_EQ(state.fenceLanguage, CodeSyntaxHighlight::Language::yaml);

    LineLexerState inner = state;
    const auto code = runs(u"key: yes", inner);
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(code.front().role, Role::codeBlock);
    EXPECT_EQ(code.front().codeTokenClass, CodeSyntaxHighlight::TokenClass::plain);
    EXPECT_EQ(code.back().codeTokenClass, CodeSyntaxHighlight::TokenClass::keyword);

    EXPECT_TRUE(lexLine(u""_qs, &state).empty()); // a blank line inside the fence changes nothing
    lexLine(u"``` trailing"_qs, &state);
    EXPECT_FALSE(state.inFence);
    EXPECT_EQ(state.fenceLanguage, std::nullopt);

    LineLexerState unclosed;
    lexLine(u"```"_qs, &unclosed);
    for (const char16_t* line : {u"# h", u"- [ ] t", u"| a |"}) {
        const auto r = runs(QString::fromUtf16(line), unclosed);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].role, Role::codeBlock);
        EXPECT_FALSE(r[0].codeTokenClass);
    }

    const auto fence = runs(u"```", unclosed);
    EXPECT_TRUE(fence[0].collapsedFence && fence[0].alwaysConceals && fence[0].concealable);
}

// A fence opened on a list item's line, or on the line under it, is the item's, as the reader renders it: its
// indented lines are code, its indented closing line closes it, and a line indented less ends it with the item.
// The closing line used to open a fence that made the next item and everything after it code.
TEST(LineLexer, AFenceInAListItemEndsWithTheItem)
{
    struct Row {
        const char* name;
        std::vector<const char16_t*> lines;
        std::vector<Role> firstRoles; // of each line's first run; body for a line without runs
    };
    const std::vector<Row> rows {
        {"fence on the item's line", {u"- ```", u"  code", u"  ```", u"- next item", u"", u"last paragraph"},
            {Role::listMarker, Role::codeBlock, Role::syntax, Role::listMarker, Role::body, Role::body}},
        {"unclosed, ended by the next item", {u"1. ```js", u"   x", u"2. two"},
            {Role::listMarker, Role::codeBlock, Role::listMarker}},
        {"unclosed, ended by a paragraph", {u"- ```", u"  a", u"", u"after"},
            {Role::listMarker, Role::codeBlock, Role::body, Role::body}},
        {"fence under the item's text", {u"- item", u"  ```", u"  x", u"after"},
            {Role::listMarker, Role::syntax, Role::codeBlock, Role::body}},
        {"a fence of its own ends at its closing line only", {u"```", u"x", u"- not an item", u"```", u"- item"},
            {Role::syntax, Role::codeBlock, Role::codeBlock, Role::syntax, Role::listMarker}},
        {"backticks closed on the item's line are a code span", {u"- ```b``` c", u"- d"},
            {Role::listMarker, Role::listMarker}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LineLexerState state;
        for (size_t i = 0; i < row.lines.size(); ++i) {
            const auto pieces = lexLine(QString::fromUtf16(row.lines[i]), &state);
            EXPECT_EQ(pieces.empty() ? Role::body : pieces.front().role, row.firstRoles[i]) << "line " << i;
        }
    }
    LineLexerState state;
    const auto opener = runs(u"- ```python", state);
    ASSERT_EQ(opener.size(), 2u);
    EXPECT_TRUE(opener[1].alwaysConceals);
    EXPECT_FALSE(opener[1].collapsedFence) << "the item's bullet stays on its line";
    EXPECT_EQ(state.fenceLanguage, CodeSyntaxHighlight::Language::python);
}

TEST(LineLexer, DividerAndOrderedMarkerTests)
{
    EXPECT_TRUE(lineIsDivider(u"  ---  "));
    EXPECT_FALSE(lineIsDivider(u"--"));
    EXPECT_FALSE(lineIsDivider(u"-*-"));
    EXPECT_EQ(orderedListPrefix(u"12. x"), QStringView(u"12. "));
    EXPECT_EQ(orderedListPrefix(u"\u0663) x"), QStringView(u"\u0663) "));
    EXPECT_FALSE(orderedListPrefix(u"3."));
}

namespace {

// The inline rules read literally, for texts where every UTF-16 unit is one character: each search starts
// afresh, so the scanner's reuse of earlier searches is checked against it.
std::vector<Piece> referenceInline(const QString& line)
{
    const int to = int(line.size());
    std::vector<Piece> out;
    int pending = 0;
    int pos = 0;
    auto find = [&](QStringView needle, int from) {
        const qsizetype at = line.indexOf(needle, from);
        return at >= 0 && at + needle.size() <= to ? int(at) : -1;
    };
    auto piece = [&](int from, int end, Role role, bool delimiter) {
        out.push_back({line.mid(from, end - from), role, delimiter, delimiter});
    };
    auto construct = [&](int open, int openEnd, int close, int closeEnd, Role role) {
        if (pending < open)
            piece(pending, open, Role::body, false);
        piece(open, openEnd, Role::syntax, true);
        piece(openEnd, close, role, false);
        piece(close, closeEnd, Role::syntax, true);
        pending = pos = closeEnd;
    };
    while (pos < to) {
        const QChar c = line[pos];
        const QChar next = pos + 1 < to ? line[pos + 1] : QChar();
        if (c == u'`') {
            if (const int t = find(u"`", pos + 1); t >= 0) {
                construct(pos, pos + 1, t, t + 1, Role::inlineCode);
                continue;
            }
        } else if (c == u'*' && pos + 1 < to) {
            if (next != u'*') {
                if (const int t = find(u"*", pos + 1); t >= 0) {
                    construct(pos, pos + 1, t, t + 1, Role::italic);
                    continue;
                }
            } else {
                if (const int t = pos + 2 < to ? find(u"**", pos + 2) : -1; t >= 0) {
                    construct(pos, pos + 2, t, t + 2, Role::bold);
                    continue;
                }
                pos += 2;
                continue;
            }
        } else if ((c == u'~' || c == u'=') && next == c && pos + 2 < to) {
            if (const int t = find(c == u'~' ? u"~~" : u"==", pos + 2); t >= 0) {
                construct(pos, pos + 2, t, t + 2, c == u'~' ? Role::strikethrough : Role::highlight);
                continue;
            }
        } else if (c == u'[' && !(pos > 0 && line[pos - 1] == u'!')) {
            if (next == u'[') {
                const int t = find(u"]]", pos + 2);
                if (t > pos + 2 && !QStringView(line).mid(pos + 2, t - pos - 2).contains(u"[[")) {
                    if (pending < pos)
                        piece(pending, pos, Role::body, false);
                    out.push_back({u"[["_qs, Role::wikilinkBracket, true});
                    piece(pos + 2, t, Role::wikilink, false);
                    out.push_back({u"]]"_qs, Role::wikilinkBracket, true});
                    pending = pos = t + 2;
                    continue;
                }
            } else if (const auto link = standardLinkSpan(line, pos, to)) {
                construct(pos, link->labelStart, link->labelEnd, link->end, Role::link);
                continue;
            }
        }
        ++pos;
    }
    if (pending < to)
        piece(pending, to, Role::body, false);
    return out;
}

} // namespace

TEST(LineLexer, InlineScanFollowsTheRulesOnRandomLines)
{
    const char16_t alphabet[] = u"**`~~==[[]]()!a  b";
    std::mt19937 rng(77);
    for (int round = 0; round < 20000; ++round) {
        QString line;
        const int length = int(rng() % 40);
        for (int i = 0; i < length; ++i)
            line += QChar(alphabet[rng() % (std::size(alphabet) - 1)]);
        std::vector<LineRun> runs;
        scanInline(line, 0, int(line.size()), runs);
        std::vector<Piece> got;
        for (const LineRun& r : runs)
            got.push_back({line.mid(r.range.location, r.range.length), r.role, r.concealable, r.alwaysConceals});
        ASSERT_EQ(got, referenceInline(line)) << line.toStdString();
    }
}
