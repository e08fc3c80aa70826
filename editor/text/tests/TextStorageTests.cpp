#include "editor/text/TextStorage.h"
#include "markdown/MarkdownText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>

using namespace tollvane;

namespace {

TextAttributes colored(Qt::GlobalColor color)
{
    TextAttributes a;
    a.setForegroundColor(color);
    return a;
}

struct Recorder : TextStorageObserver {
    std::vector<TextEdit> edits;
    void textStorageDidEdit(TextStorage&, const TextEdit& edit) override { edits.push_back(edit); }
};

} // namespace

TEST(TextStorage, SplitsIntoParagraphsAtLineFeedsWithAFinalEmptyOne)
{
    TextStorage storage(QStringLiteral("a\n\nbc\n"));
    ASSERT_EQ(storage.paragraphCount(), 4);
    EXPECT_EQ(storage.paragraphContentRange(0), TextRange(0, 1));
    EXPECT_EQ(storage.paragraphFullRange(0), TextRange(0, 2));
    EXPECT_EQ(storage.paragraphContentRange(1), TextRange(2, 0));
    EXPECT_EQ(storage.paragraphContentRange(2), TextRange(3, 2));
    EXPECT_EQ(storage.paragraphFullRange(3), TextRange(6, 0));
    EXPECT_EQ(storage.paragraphIndex(2), 1);
    EXPECT_EQ(storage.paragraphIndex(6), 3);
    EXPECT_EQ(storage.paragraphRange(TextRange(1, 3)), TextRange(0, 6));
    EXPECT_EQ(storage.paragraphRange(TextRange(3, 0)), TextRange(3, 3));
}

TEST(TextStorage, EditsKeepParagraphsAndTextInStep)
{
    struct Case {
        const char* before;
        TextRange range;
        const char* insert;
        const char* after;
        int paragraphs;
    };
    const Case cases[] = {
        {"abc", {1, 0}, "X", "aXbc", 1},
        {"abc", {1, 1}, "\n", "a\nc", 2},
        {"a\nb\nc", {1, 2}, "", "a\nc", 2},
        {"a\nb\nc", {1, 3}, "", "ac", 1},
        {"a\nb", {0, 3}, "", "", 1},
        {"", {0, 0}, "x\n\ny", "x\n\ny", 3},
        {"ab\n", {3, 0}, "\n", "ab\n\n", 3},
        {"ab\ncd", {2, 1}, "", "abcd", 1},
    };
    for (const auto& c : cases) {
        TextStorage storage(QString::fromUtf8(c.before));
        storage.replaceCharacters(c.range, QString::fromUtf8(c.insert));
        EXPECT_EQ(storage.string(), QString::fromUtf8(c.after)) << c.before;
        ASSERT_EQ(storage.paragraphCount(), c.paragraphs) << c.before;
        // Every paragraph's range matches the text split at line feeds.
        const QStringList lines = storage.string().split(QLatin1Char('\n'));
        int start = 0;
        for (int p = 0; p < storage.paragraphCount(); ++p) {
            EXPECT_EQ(storage.paragraphContentRange(p), TextRange(start, int(lines[p].size()))) << c.before << p;
            start += int(lines[p].size()) + 1;
        }
    }
}

// The storage's own text answers the marker checks from what its edits kept count of: typed, split, joined and
// deleted markers give what a scan of the same text gives, and a copy that drifts from the storage is scanned.
TEST(TextStorage, MarkerChecksOnItsTextAnswerAsAScanWould)
{
    TextStorage storage(QStringLiteral("Intro\n\nbody\n"));
    const auto scanned = [](const QString& text, const char* marker) {
        return text.toLower().contains(QLatin1String(marker));
    };
    const auto same = [&](const char* what) {
        for (const char* marker : {"<details", "<!-- toc"})
            EXPECT_EQ(MarkdownText::containsMarkerIgnoringCase(storage.string(), QLatin1StringView(marker)),
                scanned(storage.string(), marker))
                << what << " " << marker << " in " << storage.string().toStdString();
    };
    struct Edit {
        const char* what;
        int location, length;
        QString text;
    };
    const std::vector<Edit> edits = {
        {"typed in two pieces", 7, 0, QStringLiteral("<DET")},
        {"completed", 11, 0, QStringLiteral("ails>")},
        {"a second one", 0, 0, QStringLiteral("<details>\n")},
        {"the first broken", 1, 1, QStringLiteral("x")},
        {"the second broken in its middle", 10, 3, QString()},
        {"joined back across the cut", 10, 0, QStringLiteral("DET")},
        {"a table of contents", 0, 0, QStringLiteral("<!-- TOC -->\n")},
        {"all of it deleted but the end", 0, 30, QString()},
    };
    same("at the start");
    for (const Edit& e : edits) {
        storage.replaceCharacters({e.location, std::min(e.length, storage.length() - e.location)}, e.text);
        same(e.what);
    }
    storage.replaceCharacters({0, storage.length()}, QStringLiteral("<details><summary>x</summary>\n"));
    same("replaced whole");

    QString copy = storage.string();
    storage.replaceCharacters({0, 1}, QStringLiteral("-"));
    same("after a copy was taken");
    EXPECT_TRUE(MarkdownText::containsMarkerIgnoringCase(copy, QLatin1StringView("<details")));
}

TEST(TextStorage, InsertedCharactersInheritTheNeighbouringAttributes)
{
    TextStorage storage;
    AttributedString text(QStringLiteral("ab"), colored(Qt::red));
    text.append(QStringLiteral("cd"), colored(Qt::blue));
    storage.setAttributedString(text);
    storage.replaceCharacters({2, 0}, QStringLiteral("X")); // after "ab": takes the red before it
    EXPECT_EQ(storage.attributes(2).foregroundColor(), QColor(Qt::red));
    storage.replaceCharacters({3, 1}, QStringLiteral("Y")); // replacing "c": takes its blue
    EXPECT_EQ(storage.attributes(3).foregroundColor(), QColor(Qt::blue));
    storage.replaceCharacters({0, 0}, QStringLiteral("Z")); // at the start: takes the red after it
    EXPECT_EQ(storage.attributes(0).foregroundColor(), QColor(Qt::red));
}

TEST(TextStorage, AttributeRunsSplitAndJoinAndNeverCrossAParagraph)
{
    TextStorage storage(QStringLiteral("hello world\nnext"), colored(Qt::black));
    storage.addAttribute(TextAttributes::concealKey, true, {2, 3});
    TextRange run;
    EXPECT_TRUE(storage.attributes(3, &run).isConcealed());
    EXPECT_EQ(run, TextRange(2, 3));
    EXPECT_FALSE(storage.attributes(5, &run).isConcealed());
    EXPECT_EQ(run, TextRange(5, 7)); // " world\n": up to the paragraph end
    storage.removeAttribute(TextAttributes::concealKey, {0, storage.length()});
    storage.attributes(0, &run);
    EXPECT_EQ(run, TextRange(0, 12)); // joined again
    // The longest effective range looks across paragraphs.
    TextRange longest;
    storage.attribute(TextAttributes::foregroundColorKey, 3, &longest, {0, storage.length()});
    EXPECT_EQ(longest, TextRange(0, storage.length()));
    storage.attribute(TextAttributes::foregroundColorKey, 3, &longest, {1, 6});
    EXPECT_EQ(longest, TextRange(1, 6));
}

TEST(TextStorage, AnAttributesEffectiveRangeSpansRunsThatDifferInOtherKeys)
{
    TextStorage storage(QStringLiteral("x**b** y"));
    const QString delimiter = QStringLiteral("tollvane.emphasisDelimiter");
    storage.addAttribute(delimiter, QVariant::fromValue(TextRange(1, 5)), {1, 2});
    storage.addAttribute(TextAttributes::kernKey, 1.0, {2, 1}); // splits the delimiter's runs
    TextRange range;
    EXPECT_TRUE(storage.attribute(delimiter, 1, &range).isValid());
    EXPECT_EQ(range, TextRange(1, 2));
    EXPECT_FALSE(storage.attribute(delimiter, 4, &range).isValid());
    EXPECT_EQ(range, TextRange(3, 5)); // the stretch without the key, to the paragraph's end
}

TEST(TextStorage, CustomKeysCarryTheirValues)
{
    TextStorage storage(QStringLiteral("a **b** c"));
    const QString delimiter = QStringLiteral("tollvane.emphasisDelimiter");
    storage.addAttribute(delimiter, QVariant::fromValue(TextRange(2, 5)), {2, 2});
    storage.addAttribute(delimiter, QVariant::fromValue(TextRange(2, 5)), {5, 2});
    std::vector<std::pair<bool, TextRange>> seen;
    storage.enumerateAttribute(delimiter, {0, storage.length()}, [&](const QVariant& value, TextRange range) {
        seen.push_back({value.isValid(), range});
        return true;
    });
    const std::vector<std::pair<bool, TextRange>> expected {
        {false, {0, 2}}, {true, {2, 2}}, {false, {4, 1}}, {true, {5, 2}}, {false, {7, 2}}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(storage.attribute(delimiter, 6).value<TextRange>(), TextRange(2, 5));
}

// The paragraph style and link are shared between copies of a set until one changes them.
TEST(TextAttributes, ACopysParagraphStyleAndLinkChangeApartFromTheOriginal)
{
    ParagraphStyle indented;
    indented.headIndent = 12;
    indented.tabStops = {TabStop {40, TabStop::Alignment::right}};
    TextAttributes original;
    original.setParagraphStyle(indented);
    original.setLink(QStringLiteral("https://example.org"));
    TextAttributes copy = original;
    copy.setValue(QStringLiteral("test.mark"), 1);
    EXPECT_NE(copy, original);
    copy.remove(QStringLiteral("test.mark"));
    EXPECT_EQ(copy, original);

    ParagraphStyle wider = indented;
    wider.headIndent = 30;
    copy.setParagraphStyle(wider);
    copy.setLink(QStringLiteral("https://example.com"));
    EXPECT_EQ(original.paragraphStyle(), indented);
    EXPECT_EQ(original.link(), QVariant(QStringLiteral("https://example.org")));
    EXPECT_EQ(copy.paragraphStyle(), wider);
    EXPECT_NE(copy, original);

    // Equal by value though built apart.
    TextAttributes again;
    again.setLink(QStringLiteral("https://example.org"));
    again.setParagraphStyle(indented);
    EXPECT_EQ(again, original);
    again.remove(TextAttributes::paragraphStyleKey);
    EXPECT_NE(again, original);
    EXPECT_FALSE(again.paragraphStyle());
    EXPECT_TRUE(original.paragraphStyle());
}

TEST(TextStorage, AnEditingSessionReportsOneCoalescedEdit)
{
    TextStorage storage(QStringLiteral("one\ntwo\nthree\nfour"));
    Recorder recorder;
    storage.addObserver(&recorder);
    storage.beginEditing();
    storage.replaceCharacters({4, 3}, QStringLiteral("TWO!")); // "two" -> "TWO!" (+1)
    storage.addAttribute(TextAttributes::kernKey, 2.0, {0, 1}); // attributes of "o"
    storage.replaceCharacters({16, 0}, QStringLiteral("\n")); // a line break inside "four" (after "f")
    EXPECT_TRUE(recorder.edits.empty());
    storage.endEditing();
    storage.removeObserver(&recorder);
    ASSERT_EQ(recorder.edits.size(), 1u);
    const TextEdit& edit = recorder.edits.front();
    EXPECT_EQ(edit.mask, TextStorage::editedCharacters | TextStorage::editedAttributes);
    EXPECT_EQ(edit.changeInLength, 2);
    EXPECT_EQ(edit.editedRange, TextRange(0, 17)); // from "o" to the inserted break
    EXPECT_EQ(edit.firstParagraph, 0);
    EXPECT_EQ(edit.paragraphsRemoved, 4);
    EXPECT_EQ(edit.paragraphsInserted, 5);
}

TEST(TextStorage, AttributeOnlyEditsReportNoLengthChange)
{
    TextStorage storage(QStringLiteral("aa\nbb\ncc"));
    Recorder recorder;
    storage.addObserver(&recorder);
    storage.addAttribute(TextAttributes::underlineKey, 1, {3, 2});
    storage.removeObserver(&recorder);
    ASSERT_EQ(recorder.edits.size(), 1u);
    EXPECT_EQ(recorder.edits[0].mask, TextStorage::editedAttributes);
    EXPECT_EQ(recorder.edits[0].editedRange, TextRange(3, 2));
    EXPECT_EQ(recorder.edits[0].changeInLength, 0);
    EXPECT_EQ(recorder.edits[0].firstParagraph, 1);
    EXPECT_EQ(recorder.edits[0].paragraphsRemoved, 1);
    EXPECT_EQ(recorder.edits[0].paragraphsInserted, 1);
}

// A paragraph's runs replaced whole: equal neighbours joined, one attribute edit over the paragraph with its
// "\n"; runs that do not cover the paragraph exactly, or a paragraph outside the text, change nothing.
TEST(TextStorage, ParagraphAttributeRunsAreReplacedWholeOrRefused)
{
    TextStorage storage(QStringLiteral("aa\nbbb\ncc"), colored(Qt::black));
    Recorder recorder;
    storage.addObserver(&recorder);
    storage.setParagraphAttributeRuns(1, {{1, colored(Qt::red)}, {1, colored(Qt::red)}, {2, colored(Qt::blue)}});
    ASSERT_EQ(recorder.edits.size(), 1u);
    EXPECT_EQ(recorder.edits[0].mask, TextStorage::editedAttributes);
    EXPECT_EQ(recorder.edits[0].editedRange, TextRange(3, 4));
    EXPECT_EQ(recorder.edits[0].firstParagraph, 1);
    EXPECT_EQ(recorder.edits[0].paragraphsInserted, 1);
    ASSERT_EQ(storage.paragraphRuns(1).size(), 2u);
    TextRange run;
    EXPECT_EQ(storage.attributes(3, &run).foregroundColor(), QColor(Qt::red));
    EXPECT_EQ(run, TextRange(3, 2));
    EXPECT_EQ(storage.attributes(6, &run).foregroundColor(), QColor(Qt::blue)); // the "\n"
    EXPECT_EQ(storage.attributes(2).foregroundColor(), QColor(Qt::black)); // neighbours untouched
    EXPECT_EQ(storage.attributes(7).foregroundColor(), QColor(Qt::black));

    for (const auto& [paragraph, length] : {std::pair {1, 3}, std::pair {1, 5}, std::pair {3, 1}, std::pair {-1, 1}})
        storage.setParagraphAttributeRuns(paragraph, {{length, colored(Qt::green)}});
    EXPECT_EQ(recorder.edits.size(), 1u);
    EXPECT_EQ(storage.attributes(3).foregroundColor(), QColor(Qt::red));
    // The last paragraph has no "\n".
    storage.setParagraphAttributeRuns(2, {{2, colored(Qt::green)}});
    EXPECT_EQ(storage.attributes(8).foregroundColor(), QColor(Qt::green));
    storage.removeObserver(&recorder);
}

// Runs handed again over a paragraph that holds some of the same sets: only the stretch between the shared
// ends is replaced, and it joins its kept neighbours where they are equal, so the paragraph holds what a whole
// replacement leaves. Letters name attribute sets, one shared copy each; "r" is a second copy equal to "R".
TEST(TextStorage, ParagraphAttributeRunsReplacedAgainEqualAWholeReplacement)
{
    const std::map<char, TextAttributes> sets {{'R', colored(Qt::red)}, {'r', colored(Qt::red)},
        {'G', colored(Qt::green)}, {'B', colored(Qt::blue)}, {'K', colored(Qt::black)}};
    // Each letter is one unit; equal letters side by side are separate runs.
    auto runsOf = [&](const char* letters) {
        std::vector<AttributeRun> runs;
        for (const char* c = letters; *c; ++c)
            runs.push_back({1, sets.at(*c)});
        runs.back().length += 1; // the "\n"
        return runs;
    };
    struct Case {
        const char* held;
        const char* next;
    };
    const Case cases[] = {
        {"RGBRG", "RGKRG"}, // one run in the middle changes
        {"RGBRG", "RGBRG"}, // nothing does
        {"RGBRG", "KGBRG"}, // the first
        {"RGBRG", "RGBRK"}, // the last
        {"RGBGR", "RGGGR"}, // the changed run joins both kept neighbours
        {"RGBGR", "RRRRR"}, // everything joins into one
        {"RGR", "RrR"}, // equal but not shared: joined all the same
        {"RGBRG", "GRGBR"}, // shifted: no shared end
        {"RBBBR", "RBGBR"}, // a held run is split by the change
    };
    for (const Case& c : cases) {
        const QString text = u"ab\n"_qs + QString(int(strlen(c.held)), u'x') + u"\ncd"_qs;
        TextStorage spliced(text, colored(Qt::black));
        TextStorage whole(text, colored(Qt::black));
        spliced.setParagraphAttributeRuns(1, runsOf(c.held));
        Recorder recorder;
        spliced.addObserver(&recorder);
        const std::vector<AttributeRun> next = runsOf(c.next);
        spliced.setParagraphAttributeRuns(1, next);
        whole.setParagraphAttributeRuns(1, next);
        ASSERT_EQ(recorder.edits.size(), 1u) << c.next;
        EXPECT_EQ(recorder.edits[0].firstParagraph, 1);
        EXPECT_EQ(recorder.edits[0].editedRange, spliced.paragraphFullRange(1));
        const auto& got = spliced.paragraphRuns(1);
        const auto& want = whole.paragraphRuns(1);
        ASSERT_EQ(got.size(), want.size()) << c.held << " -> " << c.next;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].length, want[i].length) << c.held << " -> " << c.next << " run " << i;
            EXPECT_TRUE(got[i].attributes == want[i].attributes) << c.held << " -> " << c.next << " run " << i;
        }
        for (int at : {0, 2, spliced.length() - 1})
            EXPECT_TRUE(spliced.attributes(at) == colored(Qt::black)) << at;
        spliced.removeObserver(&recorder);
    }
}

// A stretch of a paragraph's runs replaced by index: the runs beside stay, joined to the new ones where equal;
// a stretch outside the runs or of another length changes nothing.
TEST(TextStorage, AStretchOfParagraphRunsIsReplacedInPlaceOrRefused)
{
    const TextAttributes red = colored(Qt::red), green = colored(Qt::green), blue = colored(Qt::blue);
    TextStorage storage(QStringLiteral("ab\nxxxxx\ncd"), colored(Qt::black));
    // Runs x | xx | x | x+"\n": red, green, blue, green.
    storage.setParagraphAttributeRuns(1, {{1, red}, {2, green}, {1, blue}, {2, green}});
    Recorder recorder;
    storage.addObserver(&recorder);
    auto colours = [&] {
        std::vector<std::pair<int, QColor>> out;
        for (const auto& run : storage.paragraphRuns(1))
            out.push_back({run.length, *run.attributes.foregroundColor()});
        return out;
    };
    using Runs = std::vector<std::pair<int, QColor>>;
    storage.replaceParagraphAttributeRuns(1, 2, 1, {{1, red}});
    EXPECT_EQ(colours(), (Runs {{1, Qt::red}, {2, Qt::green}, {1, Qt::red}, {2, Qt::green}}));
    storage.replaceParagraphAttributeRuns(1, 2, 1, {{1, green}}); // joins both neighbours
    EXPECT_EQ(colours(), (Runs {{1, Qt::red}, {5, Qt::green}}));
    storage.replaceParagraphAttributeRuns(1, 1, 1, {{2, blue}, {3, colored(Qt::red)}});
    EXPECT_EQ(colours(), (Runs {{1, Qt::red}, {2, Qt::blue}, {3, Qt::red}}));
    ASSERT_EQ(recorder.edits.size(), 3u);
    EXPECT_EQ(recorder.edits[2].mask, TextStorage::editedAttributes);
    EXPECT_EQ(recorder.edits[2].editedRange, TextRange(3, 6));
    EXPECT_EQ(recorder.edits[2].firstParagraph, 1);

    storage.replaceParagraphAttributeRuns(1, 1, 1, {{1, green}}); // one unit for two
    storage.replaceParagraphAttributeRuns(1, 2, 2, {{3, green}}); // past the runs
    storage.replaceParagraphAttributeRuns(3, 0, 1, {{2, green}});
    EXPECT_EQ(recorder.edits.size(), 3u);
    EXPECT_EQ(colours(), (Runs {{1, Qt::red}, {2, Qt::blue}, {3, Qt::red}}));
    EXPECT_TRUE(storage.attributes(2) == colored(Qt::black));
    EXPECT_TRUE(storage.attributes(9) == colored(Qt::black));
    storage.removeObserver(&recorder);
}

// Edits inside one paragraph leave its runs as the per-character attributes joined afresh would be: at run
// edges, inside runs, over several, at the paragraph's ends, with the inherited attributes or given ones.
TEST(TextStorage, EditsInsideAParagraphLeaveItsRunsAsJoinedAfresh)
{
    const TextAttributes red = colored(Qt::red), green = colored(Qt::green), blue = colored(Qt::blue);
    struct Edit {
        int at; // in the middle paragraph
        int remove;
        const char* insert;
        std::optional<Qt::GlobalColor> colour; // none: the plain-string form
    };
    const Edit edits[] = {{0, 0, "x", {}}, {1, 0, "x", {}}, {2, 0, "x", {}}, {2, 0, "x", Qt::red},
        {2, 0, "x", Qt::green}, {2, 0, "x", Qt::blue}, {1, 2, "", {}}, {1, 3, "yy", Qt::green}, {0, 6, "", {}},
        {0, 6, "z", {}}, {6, 0, "x", {}}, {5, 1, "", {}}, {3, 1, "", {}}, {2, 2, "", {}}, {4, 0, "xyz", Qt::red}};
    for (const Edit& e : edits) {
        // "ab\n" + "r gg b gg\n"-like runs over "xxxxxx\n" + "cd"
        TextStorage storage(QStringLiteral("ab\nxxxxxx\ncd"), colored(Qt::black));
        storage.setParagraphAttributeRuns(1, {{2, red}, {2, green}, {1, blue}, {2, green}});
        std::vector<TextAttributes> expected;
        for (int i = 0; i < storage.length(); ++i)
            expected.push_back(storage.attributes(i));
        const int at = 3 + e.at;
        const QString insert = QString::fromUtf8(e.insert);
        const TextAttributes given = e.colour ? colored(*e.colour) : TextAttributes();
        const TextAttributes inserted = e.colour ? given : expected[size_t(e.remove > 0 ? at : at - 1)];
        expected.erase(expected.begin() + at, expected.begin() + at + e.remove);
        expected.insert(expected.begin() + at, size_t(insert.size()), inserted);
        if (e.colour)
            storage.replaceCharacters({at, e.remove}, AttributedString(insert, given));
        else
            storage.replaceCharacters({at, e.remove}, insert);
        ASSERT_EQ(size_t(storage.length()), expected.size());
        for (int p = 0; p < storage.paragraphCount(); ++p) {
            const TextRange full = storage.paragraphFullRange(p);
            std::vector<AttributeRun> joined;
            for (int i = full.location; i < full.end(); ++i)
                if (!joined.empty() && joined.back().attributes == expected[size_t(i)])
                    ++joined.back().length;
                else
                    joined.push_back({1, expected[size_t(i)]});
            const auto& got = storage.paragraphRuns(p);
            ASSERT_EQ(got.size(), joined.size()) << e.at << " -" << e.remove << " +" << e.insert << " line " << p;
            for (size_t r = 0; r < got.size(); ++r) {
                EXPECT_EQ(got[r].length, joined[r].length) << e.at << " +" << e.insert << " run " << r;
                EXPECT_TRUE(got[r].attributes == joined[r].attributes) << e.at << " +" << e.insert << " run " << r;
            }
        }
        EXPECT_EQ(storage.paragraphFullRange(2).location, 3 + 7 + int(insert.size()) - e.remove);
    }
}

TEST(TextStorage, TheDelegateMayStyleDuringProcessingButNotChangeCharacters)
{
    struct Styler : TextStorageDelegate {
        int calls = 0;
        void textStorageDidProcessEditing(TextStorage& storage, unsigned mask, TextRange range, int) override
        {
            ++calls;
            if (mask & TextStorage::editedCharacters) {
                storage.addAttribute(TextAttributes::strikethroughKey, 1, storage.paragraphRange(range));
                storage.replaceCharacters({0, 0}, QStringLiteral("refused"));
            }
        }
    } styler;
    TextStorage storage(QStringLiteral("abc\ndef"));
    storage.setDelegate(&styler);
    Recorder recorder;
    storage.addObserver(&recorder);
    storage.replaceCharacters({5, 0}, QStringLiteral("x"));
    storage.setDelegate(nullptr);
    storage.removeObserver(&recorder);
    EXPECT_EQ(styler.calls, 1); // the styling joined the edit instead of starting another
    EXPECT_EQ(storage.string(), QStringLiteral("abc\ndxef"));
    EXPECT_EQ(storage.attributes(6).strikethrough(), 1);
    ASSERT_EQ(recorder.edits.size(), 1u);
    EXPECT_EQ(recorder.edits[0].editedRange, TextRange(4, 4));
}

TEST(TextStorage, RangesOutsideTheTextAreClampedNotFatal)
{
    TextStorage storage(QStringLiteral("abc"));
    storage.replaceCharacters({2, 10}, QStringLiteral("Z"));
    EXPECT_EQ(storage.string(), QStringLiteral("abZ"));
    storage.addAttribute(TextAttributes::kernKey, 1.0, {-5, 100});
    EXPECT_EQ(storage.attributes(0).kern(), 1.0);
    EXPECT_TRUE(storage.attributes(99).isEmpty());
    storage.endEditing(); // unmatched: warned and ignored
    EXPECT_FALSE(storage.isEditing());
}

TEST(TextStorage, ComposedCharacterSequencesAndWords)
{
    // A family emoji (a ZWJ sequence of 8 units), a decomposed é (2 units) and a plain letter.
    const QString family
        = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString text = QStringLiteral("a") + family + QStringLiteral("e\u0301 word\nnext");
    TextStorage storage(text);
    EXPECT_EQ(storage.rangeOfComposedCharacterSequence(0), TextRange(0, 1));
    EXPECT_EQ(storage.rangeOfComposedCharacterSequence(3), TextRange(1, int(family.size())));
    const int e = 1 + int(family.size());
    EXPECT_EQ(storage.rangeOfComposedCharacterSequence(e + 1), TextRange(e, 2));
    EXPECT_EQ(storage.rangeOfComposedCharacterSequences(TextRange(2, 1)), TextRange(1, int(family.size())));
    EXPECT_EQ(storage.previousComposedBoundary(e), 1);
    EXPECT_EQ(storage.nextComposedBoundary(1), e);
    const int word = e + 3;
    EXPECT_EQ(storage.wordRange(word + 1), TextRange(word, 4));
    EXPECT_EQ(storage.wordBoundary(word, true), word + 4);
    EXPECT_EQ(storage.wordBoundary(word + 4, true), word + 5 + 4); // on into the next paragraph
    EXPECT_EQ(storage.wordBoundary(word + 2, false), word);
}
