#include "markdown/NoteBlockParser.h"
#include "reader/NoteFind.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QList<NoteFindMatch> matchesOf(const QList<QString>& blocks, const QString& query)
{
    return NoteFindModel(blocks, query).matches();
}

} // namespace

TEST(NoteFind, MatchesIgnoreCaseAndDiacriticsButNotInnerSpaces)
{
    struct Case {
        const char* name;
        QList<QString> blocks;
        QString query;
        QList<NoteFindMatch> expected;
    };
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok");
    const Case cases[] = {
        {"blank query", {u"a b"_qs}, u"  \n "_qs, {}},
        {"accented", {u"my résumé"_qs}, u"Resume"_qs, {{0, 3, 6}}},
        {"upper accented", {u"RÉSUMÉ"_qs}, u"resume"_qs, {{0, 0, 6}}},
        {"decomposed accent", {u"cafe\u0301!"_qs}, u"CAFE"_qs, {{0, 0, 4}}},
        {"inner space literal", {u"resume"_qs}, u"re sume"_qs, {}},
        {"query trimmed", {u"café"_qs}, u" cafe "_qs, {{0, 0, 4}}},
        {"no overlap", {u"aaaa"_qs}, u"aa"_qs, {{0, 0, 2}, {0, 2, 2}}},
        {"emoji is one character", {thumbs}, u"ok"_qs, {{0, 2, 2}}},
        {"empty blocks skipped, order kept", {u"x"_qs, QString(), u"ax x"_qs}, u"x"_qs, {{0, 0, 1}, {2, 1, 1}, {2, 3, 1}}},
        {"match ends inside no grapheme", {u"e\u0301x"_qs}, u"x"_qs, {{0, 1, 1}}},
        {"plain upper case", {u"Hello WORLD, World"_qs}, u"world"_qs, {{0, 6, 5}, {0, 13, 5}}},
        {"a line break pair is one character", {u"a\r\nb\r\nB"_qs}, u"b"_qs, {{0, 2, 1}, {0, 4, 1}}},
        {"an accent after plain letters", {u"ab cafe\u0301 x"_qs}, u"e x"_qs, {{0, 6, 3}}},
        {"one letter in either case", {u"aAbA"_qs}, u"A"_qs, {{0, 0, 1}, {0, 1, 1}, {0, 3, 1}}},
        {"one sign matches only itself", {u"[;[{"_qs}, u"["_qs, {{0, 0, 1}, {0, 2, 1}}},
        {"one letter beside an accent", {u"ae\u0301e"_qs}, u"e"_qs, {{0, 1, 1}, {0, 2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matchesOf(c.blocks, c.query), c.expected);
    }
    const NoteFindModel spaced({u"café"_qs}, u" cafe "_qs);
    EXPECT_EQ(spaced.query(), u" cafe "_qs);
    EXPECT_EQ(spaced.currentIndex(), std::optional<qint64>(0));
    EXPECT_FALSE(NoteFindModel({u"a"_qs}, u" \n"_qs).currentIndex());
}

TEST(NoteFind, SteppingWrapsAndEveryStepMovesTheSeekToken)
{
    const NoteFindModel model({u"x y x"_qs, u"x"_qs}, u"x"_qs);
    ASSERT_EQ(model.matches().size(), 3);
    EXPECT_EQ(model.matchesByBlock().value(0).size(), 2);
    EXPECT_EQ(model.matchesByBlock().value(1).size(), 1);

    const NoteFindModel back = model.retreated();
    EXPECT_EQ(back.currentIndex(), std::optional<qint64>(2));
    EXPECT_EQ(back.seekToken(), 1);
    const NoteFindModel wrapped = back.advanced();
    EXPECT_EQ(wrapped.currentIndex(), std::optional<qint64>(0));
    EXPECT_EQ(wrapped.seekToken(), 2);
    // Same match, different token: the seek differs, so the reader scrolls again.
    EXPECT_NE(wrapped, model);
    EXPECT_EQ(wrapped.seek().match, model.seek().match);
    EXPECT_NE(wrapped.seek(), model.seek());

    const NoteFindModel single({u"only"_qs}, u"only"_qs);
    EXPECT_EQ(single.advanced().currentIndex(), single.currentIndex());
    EXPECT_NE(single.advanced().seek(), single.seek());

    const NoteFindModel none({u"a"_qs}, u"zzz"_qs);
    EXPECT_EQ(none.advanced(), none);
    EXPECT_EQ(none.retreated(), none);
    EXPECT_EQ(NoteFindModel(), NoteFindModel({}, QString()));
}

TEST(NoteFind, ABlockFoundAgainAroundAnEditHasTheHitsOfAFindFromScratch)
{
    // The hits kept before the edit, the ones found again, and the old ones after it moved: the same as
    // scanning the edited block whole, also where the edit changes the clusters beside it.
    struct Case {
        const char* name;
        QString text;
        QString query;
        int at;
        int remove;
        QString insert;
    };
    const QString flags = u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"_qs; // two flags, four regional indicators
    const QString plain = u"ab ab ab ab ab ab ab ab"_qs;
    const Case cases[] = {
        {"insert between hits", plain, u"ab"_qs, 5, 0, u"x"_qs},
        {"delete inside a hit", plain, u"ab"_qs, 7, 1, {}},
        {"insert that makes a hit", u"ab b ab"_qs, u"ab"_qs, 3, 0, u"a"_qs},
        {"insert right after a hit", plain, u"ab"_qs, 5, 0, u"ab"_qs},
        {"insert right before a hit", plain, u"ab"_qs, 6, 0, u"ab"_qs},
        {"greedy pairs shift all along", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_qs,
            u"aa"_qs, 0, 0, u"a"_qs},
        {"greedy pairs shift from the middle", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_qs,
            u"aa"_qs, 41, 1, {}},
        {"an accent joins the hit's last letter", plain, u"ab"_qs, 5, 0, u"\u0301"_qs},
        {"an accent breaks a match's end", u"ab x ab x ab"_qs, u"ab x"_qs, 4, 0, u"\u0308"_qs},
        {"upper case folds", u"Ab aB AB ab"_qs, u"ab"_qs, 3, 2, u"AB"_qs},
        {"accented text", u"café cafe CAFÉ café"_qs, u"cafe"_qs, 9, 1, u"é"_qs},
        {"a flag pair split by an edit", flags + u" ab "_qs + flags + flags + u" ab"_qs, u"\U0001F1F7\U0001F1E9"_qs, 4, 0,
            u"\U0001F1EB"_qs},
        {"an edit before flags that pair anew", flags + flags + u"ab"_qs + flags, u"\U0001F1E9\U0001F1EA"_qs, 0, 0,
            u"\U0001F1EB"_qs},
        {"a line break pair made", u"ab\rab\r\nab"_qs, u"ab"_qs, 3, 0, u"\n"_qs},
        {"the whole block replaced", plain, u"ab"_qs, 0, int(plain.size()), u"b ab"_qs},
        {"the last hit deleted", plain, u"ab"_qs, int(plain.size()) - 2, 2, {}},
        {"no hits before or after", u"xyz xyz"_qs, u"ab"_qs, 3, 0, u"ab"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NoteFindScanner scanner(c.query);
        std::vector<NoteFindScanner::Hit> old;
        scanner.scan(c.text, 0, int(c.text.size()), 0, old);
        QString edited = c.text;
        edited.replace(c.at, c.remove, c.insert);
        std::vector<NoteFindScanner::Hit> scratch;
        scanner.scan(edited, 0, int(edited.size()), 0, scratch);
        const auto r = scanner.rescan(edited, c.at, c.at + c.remove, c.at + int(c.insert.size()), int(old.size()),
            [&](int i) { return old[size_t(i)]; });
        std::vector<NoteFindScanner::Hit> spliced(old.begin(), old.begin() + r.keep);
        spliced.insert(spliced.end(), r.found.begin(), r.found.end());
        for (size_t i = size_t(r.resume); i < old.size(); ++i) {
            NoteFindScanner::Hit h = old[i];
            h.grapheme += r.graphemeShift;
            h.offset += int(c.insert.size()) - c.remove;
            spliced.push_back(h);
        }
        EXPECT_EQ(spliced, scratch);
        // The block scanned whole is what the model finds.
        QList<NoteFindMatch> matches;
        for (const auto& h : scratch)
            matches.push_back({0, h.grapheme, h.graphemes});
        EXPECT_EQ(NoteFindModel({edited}, c.query).matches(), matches);
    }
}

TEST(NoteFind, FindBlocksSplitAMeetingTranscriptIntoTurns)
{
    const QString body = u"# Standup\nnotes\n## Transcript\n\nAna: hello\nthere\nBo: hi\n"_qs;
    // An ordinary note, and a meeting note before the meeting layer is installed, read as plain blocks.
    EXPECT_EQ(ReaderFindBlocks::resolve(body, false), NoteBlockParser::visibleTexts(body));
    EXPECT_EQ(ReaderFindBlocks::resolve(body, true).first(), u"Standup"_qs);

    QString seen;
    ReaderFindBlocks::setTranscriptGrouping([&seen](const QString& transcript) {
        seen = transcript;
        return QList<QStringList> {{u"Ana: hello"_qs, u"there"_qs}, {u"Bo: hi"_qs}};
    });
    // The head keeps its own trailing line (an empty block) before the turns.
    const QList<QString> blocks = ReaderFindBlocks::resolve(body, true);
    EXPECT_EQ(seen, u"Ana: hello\nthere\nBo: hi"_qs);
    EXPECT_EQ(blocks, (QList<QString> {u"Standup"_qs, u"notes"_qs, QString(), u"Ana: hello there"_qs, u"Bo: hi"_qs}));
    // Without the heading a meeting note reads like any other.
    EXPECT_EQ(ReaderFindBlocks::resolve(u"a\n## transcript\nb"_qs, true),
        ReaderFindBlocks::resolve(u"a\n## transcript\nb"_qs, false));

    // A transcript without turns falls back to its plain blocks.
    ReaderFindBlocks::setTranscriptGrouping([](const QString&) { return QList<QStringList>(); });
    EXPECT_EQ(ReaderFindBlocks::resolve(u"h\n## Transcript\nplain words"_qs, true),
        (QList<QString> {u"h"_qs, QString(), u"plain words"_qs}));
    ReaderFindBlocks::setTranscriptGrouping({});
}

TEST(NoteFind, BlockCacheComputesOncePerBodyAndFlag)
{
    NoteFindBlockCache cache;
    cache.blocks(u"a\nb"_qs, false);
    cache.blocks(u"a\nb"_qs, false);
    EXPECT_EQ(cache.resolveCount(), 1);
    cache.blocks(u"a\nb"_qs, true);
    EXPECT_EQ(cache.resolveCount(), 2);
    EXPECT_EQ(cache.blocks(u"a\nb"_qs, true), (QList<QString> {u"a"_qs, u"b"_qs}));
    EXPECT_EQ(cache.resolveCount(), 2);
}

TEST(NoteFind, FindWorkIsNeededOnlyForANonBlankSeedOrQuery)
{
    EXPECT_FALSE(ReaderFindWork::isNeeded(u" "_qs, QString()));
    EXPECT_TRUE(ReaderFindWork::isNeeded(std::nullopt, u" x "_qs));
    EXPECT_TRUE(ReaderFindWork::isNeeded(u"x"_qs, QString()));
    EXPECT_FALSE(ReaderFindWork::isNeeded(std::nullopt, u"\n\t"_qs));
}
