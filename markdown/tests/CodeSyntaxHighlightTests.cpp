#include "markdown/CodeSyntaxHighlight.h"

#include <QString>
#include <gtest/gtest.h>

using namespace tollvane;
using CSH = CodeSyntaxHighlight;
using K = CSH::TokenClass;
using L = CSH::Language;

namespace {

// The tokens as (text, class) pairs, to compare against a table.
std::vector<std::pair<QString, K>> pieces(
    const QString& line, L language, CSH::State state = {}, CSH::State* next = nullptr)
{
    const auto result = CSH::tokens(line, language, state);
    if (next)
        *next = result.next;
    std::vector<std::pair<QString, K>> out;
    int expected = 0;
    for (const auto& token : result.tokens) {
        EXPECT_EQ(token.range.location, expected) << "tokens leave a gap";
        expected = token.range.end();
        out.emplace_back(line.mid(token.range.location, token.range.length), token.kind);
    }
    EXPECT_EQ(expected, line.size()) << "tokens do not cover the line";
    return out;
}

using P = std::vector<std::pair<QString, K>>;

} // namespace

TEST(CodeSyntaxHighlight, LanguageOfAFenceInfo)
{
    EXPECT_EQ(CSH::language(u"  Python  extra"), L::python);
    EXPECT_EQ(CSH::language(u"TSX"), L::typescript);
    EXPECT_EQ(CSH::language(u""), L::plain);
    EXPECT_EQ(CSH::language(u"cobol"), L::plain);
    EXPECT_EQ(CSH::language(u"yml"), L::yaml);
    EXPECT_EQ(CSH::language(u"golang"), L::go);
    EXPECT_EQ(CSH::language(u"\tconsole"), L::bash);
}

TEST(CodeSyntaxHighlight, LinesTable)
{
    struct Case {
        L language;
        QString line;
        P expected;
    };
    const Case cases[] = {
        {L::swift, u"let x = foo(1)"_qs,
            {{u"let"_qs, K::keyword}, {u" x "_qs, K::plain}, {u"="_qs, K::punctuation}, {u" "_qs, K::plain},
                {u"foo"_qs, K::function}, {u"("_qs, K::punctuation}, {u"1"_qs, K::number}, {u")"_qs, K::punctuation}}},
        {L::swift, u"foo (1)"_qs,
            {{u"foo"_qs, K::function}, {u" "_qs, K::plain}, {u"("_qs, K::punctuation}, {u"1"_qs, K::number},
                {u")"_qs, K::punctuation}}},
        {L::swift, u"foo\t(1)"_qs,
            {{u"foo\t"_qs, K::plain}, {u"("_qs, K::punctuation}, {u"1"_qs, K::number}, {u")"_qs, K::punctuation}}},
        {L::sql, u"SELECT"_qs, {{u"SELECT"_qs, K::keyword}}},
        {L::swift, u"Let"_qs, {{u"Let"_qs, K::type}}},
        {L::swift, u"0x1F_FF"_qs, {{u"0x1F_FF"_qs, K::number}}},
        {L::swift, u"1.2.3"_qs, {{u"1.2.3"_qs, K::number}}},
        {L::swift, u".5"_qs, {{u".5"_qs, K::number}}},
        {L::swift, u"1e5"_qs, {{u"1"_qs, K::number}, {u"e5"_qs, K::plain}}},
        {L::javascript, u"\"a\\\"b\""_qs, {{u"\"a\\\"b\""_qs, K::string}}},
        {L::javascript, u"'open"_qs, {{u"'open"_qs, K::string}}},
        {L::json, u"true"_qs, {{u"true"_qs, K::keyword}}},
        {L::yaml, u"yes"_qs, {{u"yes"_qs, K::keyword}}},
        {L::yaml, u"Yes"_qs, {{u"Yes"_qs, K::plain}}},
        {L::python, u"@decorator"_qs, {{u"@decorator"_qs, K::attribute}}},
        {L::rust, u"#"_qs, {{u"#"_qs, K::plain}}},
        {L::rust, u"Vec"_qs, {{u"Vec"_qs, K::type}}},
        {L::go, u"int64"_qs, {{u"int64"_qs, K::type}}},
        {L::markdown, u"a `b` c"_qs, {{u"a "_qs, K::plain}, {u"`b`"_qs, K::string}, {u" c"_qs, K::plain}}},
        {L::bash, u"echo # c"_qs, {{u"echo "_qs, K::plain}, {u"# c"_qs, K::comment}}},
        {L::html, u"<a href=\"x\">"_qs,
            {{u"<"_qs, K::punctuation}, {u"a href"_qs, K::plain}, {u"="_qs, K::punctuation}, {u"\"x\""_qs, K::string},
                {u">"_qs, K::punctuation}}},
        // A keycap emoji begins with "#" but is one character: no comment starts there.
        {L::python, u"x#\uFE0F\u20E3"_qs, {{u"x#\uFE0F\u20E3"_qs, K::plain}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pieces(c.line, c.language), c.expected) << c.line.toStdString();
}

TEST(CodeSyntaxHighlight, StateCarriesOpenCommentsAndStrings)
{
    CSH::State state;
    pieces(u"x = \"\"\"abc"_qs, L::python, {}, &state);
    EXPECT_EQ(state.multilineString, CSH::MultilineDelimiter::tripleDouble);
    CSH::State after;
    EXPECT_EQ(pieces(u"def\"\"\"  # c"_qs, L::python, state, &after),
        (P {{u"def\"\"\""_qs, K::string}, {u"  "_qs, K::plain}, {u"# c"_qs, K::comment}}));
    EXPECT_EQ(after, CSH::State {});

    pieces(u"a /* b"_qs, L::swift, {}, &state);
    EXPECT_TRUE(state.blockComment);
    EXPECT_EQ(pieces(u"c */ d"_qs, L::swift, state, &after).front(), (std::pair {u"c */"_qs, K::comment}));
    EXPECT_FALSE(after.blockComment);
    EXPECT_EQ(pieces(u"still"_qs, L::swift, state, &after), (P {{u"still"_qs, K::comment}}));
    EXPECT_TRUE(after.blockComment);

    // A language without block comments passes the flag through.
    CSH::State open;
    open.blockComment = true;
    EXPECT_TRUE(CSH::tokens(u"x", L::python, open).next.blockComment);
}

TEST(CodeSyntaxHighlight, EmptyAndPlainLines)
{
    CSH::State open;
    open.blockComment = true;
    const auto empty = CSH::tokens(u"", L::swift, open);
    EXPECT_TRUE(empty.tokens.empty());
    EXPECT_EQ(empty.next, open);
    const auto plain = CSH::tokens(u"whatever /* x", L::plain, open);
    ASSERT_EQ(plain.tokens.size(), 1u);
    EXPECT_EQ(plain.tokens[0].kind, K::plain);
    EXPECT_EQ(plain.next, CSH::State {});
}

TEST(CodeSyntaxHighlight, Palette)
{
    EXPECT_EQ(CSH::paletteHex(K::keyword, false), 0x9B2393u);
    EXPECT_EQ(CSH::paletteHex(K::keyword, true), 0xFF9BC7u);
    EXPECT_EQ(CSH::paletteHex(K::plain, true), 0xF2F2F2u);
    EXPECT_EQ(CSH::color(K::comment), EditorColor::dynamicColor(0x486572, 0x9AA7B3));
}
