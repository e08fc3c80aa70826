#include "editor/blocks/Folds.h"
#include "markdown/NoteBlockParser.h"
#include "reader/NoteFind.h"
#include "reader/ReaderNoteParse.h"
#include "testing/TestEnv.h"
#include "window/notereader/ReaderEmbeds.h"
#include "window/notereader/ReaderInlineText.h"
#include "window/notereader/ReaderPayloadKey.h"
#include "window/notereader/ReaderRows.h"
#include "window/notereader/ReaderScroll.h"
#include "window/notereader/views/ReaderBlockLoader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tollvane;

namespace {

// "S<start>x<count>@<depth>", "E<start>:<kind>@<depth>" or "T<start>:<ordinal>:<c|o>@<depth>".
QStringList picture(const QString& text, const QSet<int>& flipped = {})
{
    QStringList out;
    for (const auto& p : NoteReaderRows::segmentsWithStartIndex(NoteBlockParser::parse(text), flipped)) {
        if (p.row.kind == NoteReaderRow::Case::toggleHeader)
            out << u"T%1:%2:%3@%4"_qs.arg(p.startIndex).arg(p.row.ordinal).arg(p.row.collapsed ? u"c"_qs : u"o"_qs).arg(p.row.depth);
        else if (const auto* s = std::get_if<ReaderStretch::Stretch>(&p.row.segment))
            out << u"S%1x%2@%3"_qs.arg(p.startIndex).arg(s->blocks.size()).arg(p.row.depth);
        else
            out << u"E%1:%2@%3"_qs.arg(p.startIndex).arg(int(std::get<ReaderStretch::Embed>(p.row.segment).block.kind())).arg(p.row.depth);
    }
    return out;
}

NoteFindModel findIn(const QString& text, const QString& query)
{
    return NoteFindModel(NoteBlockParser::visibleTexts(text), query);
}

const int todoKind = int(NoteBlock::Kind::todo);
const int paraKind = int(NoteBlock::Kind::para);

} // namespace

TEST(NoteReaderRows, StretchesEmbedsAndTogglesWithTheirStartIndexes)
{
    // No toggles: one row per stretch or embed at depth 0, each starting where the previous one ended.
    EXPECT_EQ(picture(u"# T\nline\n- [ ] a\n- [x] b\n---\nafter\nmore"_qs),
        (QStringList {u"S0x2@0"_qs, u"E2:%1@0"_qs.arg(todoKind), u"E3:%1@0"_qs.arg(todoKind),
            u"E4:%1@0"_qs.arg(int(NoteBlock::Kind::divider)), u"S5x2@0"_qs}));
    // A toggle at depth 2 (two open toggles around it) sits under two headers; its open body one step further.
    const QString nested = u"<details open>\n<details open>\n<details>\n<summary>Deep</summary>\nin\n</details>\n"
                           "</details>\n</details>"_qs;
    EXPECT_EQ(picture(nested), (QStringList {u"T0:0:o@0"_qs, u"T1:1:o@1"_qs, u"T2:2:c@2"_qs}));
    EXPECT_EQ(picture(nested, {2}), (QStringList {u"T0:0:o@0"_qs, u"T1:1:o@1"_qs, u"T2:2:o@2"_qs, u"S4x1@3"_qs}));
    // The table-of-contents marker alone (any case, spaces around) is an embed; with more words it is text.
    EXPECT_EQ(picture(u"  <!-- TOC -->  "_qs), (QStringList {u"E0:%1@0"_qs.arg(paraKind)}));
    EXPECT_EQ(picture(u"<!-- toc --> and more"_qs), (QStringList {u"S0x1@0"_qs}));
    EXPECT_TRUE(NoteReaderRows::segmentsWithStartIndex({}, {}).empty());
}

TEST(NoteReaderSeek, OpensEveryToggleAroundTheMatchAndNothingElse)
{
    const QString text = u"<details>\n<summary>Outer</summary>\n<details>\n<summary>Inner</summary>\nthe needle\n"
                         "</details>\n</details>\nneedle outside"_qs;
    const NoteFindModel find = findIn(text, u"needle"_qs);
    ASSERT_EQ(find.matches().size(), 2);
    // Both collapsed toggles open for the first match.
    EXPECT_EQ(NoteReaderSeek::flipsToReveal(text, find.seek(), 0, {}), (QSet<int> {0, 1}));
    // A match outside any toggle leaves the flips as they are.
    EXPECT_FALSE(NoteReaderSeek::flipsToReveal(text, find.advanced().seek(), 0, {1}));
    // No match, a match before the reader's first block, or one beyond its blocks change nothing.
    EXPECT_FALSE(NoteReaderSeek::flipsToReveal(text, NoteFindSeek {}, 0, {}));
    EXPECT_FALSE(NoteReaderSeek::flipsToReveal(text, find.seek(), 10, {}));
    EXPECT_FALSE(NoteReaderSeek::flipsToReveal(text, NoteFindSeek {NoteFindMatch {99, 0, 1}, 1}, 0, {}));
    // Already open: nothing to change.
    EXPECT_FALSE(NoteReaderSeek::flipsToReveal(text, find.seek(), 0, {0, 1}));
}

TEST(ReaderPayloadCache, EvictsTheLeastRecentlyUsedOfEight)
{
    const QColor ink(20, 20, 20), soft(74, 72, 68);
    auto key = [&](const QString& id, const QString& text = u"t"_qs) { return ReaderPayloadKey::make(id, text, ink, soft); };
    StyledPayloadLRU<ReaderPayloadKey, int> cache(ReaderBlockLoader::cacheCapacity);
    for (int i = 0; i < 9; ++i)
        cache.insert(key(QString(QChar(u'A' + i))), i);
    EXPECT_FALSE(cache.lookup(key(u"A"_qs)));
    EXPECT_EQ(cache.storage.size(), 8);

    StyledPayloadLRU<ReaderPayloadKey, int> touched(8);
    for (int i = 0; i < 8; ++i)
        touched.insert(key(QString(QChar(u'A' + i))), i);
    ASSERT_TRUE(touched.lookup(key(u"A"_qs)));
    touched.insert(key(u"I"_qs), 8);
    EXPECT_TRUE(touched.lookup(key(u"A"_qs)));
    EXPECT_FALSE(touched.lookup(key(u"B"_qs)));

    StyledPayloadLRU<ReaderPayloadKey, int> twice(8);
    twice.insert(key(u"A"_qs), 1);
    twice.insert(key(u"B"_qs), 2);
    twice.insert(key(u"A"_qs), 3);
    EXPECT_EQ(twice.storage.size(), 2);
    EXPECT_EQ(*twice.lookup(key(u"A"_qs)), 3);
    EXPECT_EQ(twice.order.last(), key(u"A"_qs));

    // Colours, the note and its absence are all part of the identity.
    EXPECT_NE(ReaderPayloadKey::make(u"n"_qs, u"t"_qs, ink, soft), ReaderPayloadKey::make(u"n"_qs, u"t"_qs, Qt::white, soft));
    EXPECT_NE(ReaderPayloadKey::make(u"n"_qs, u"t"_qs, ink, soft), ReaderPayloadKey::make(u"n"_qs, u"t"_qs, ink, Qt::gray));
    EXPECT_NE(key(u"a"_qs), key(u"b"_qs));
    EXPECT_EQ(ReaderPayloadKey::make(std::nullopt, u"t"_qs, ink, soft), ReaderPayloadKey::make(std::nullopt, u"t"_qs, ink, soft));
    EXPECT_NE(ReaderPayloadKey::make(std::nullopt, u"t"_qs, ink, soft), key(QString()));
}

TEST(ReaderInlineText, WikilinksUnwrapAsTheRepeatedReplacementDoes)
{
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"see [[Plan]] and [[Road|map]]", u"see Plan and Road|map"},
        {u"a lone [[ stays", u"a lone [[ stays"},
        {u"]] before [[x", u"]] before [[x"},
        {u"[[open [[Link]] end", u"open [[Link end"},
        {u"gone[[]]", u"gone"},
        {u"![[pic.png]]", u"!pic.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReaderInlineText::unwrapWikilinks(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
}

TEST(ReaderInlineText, HighlightsCountCharactersAndSkipWhatRunsPastTheEnd)
{
    const QString text = u"👩‍💻 go go"_qs;
    const NoteFindModel find({text}, u"go"_qs);
    ASSERT_EQ(find.matches().size(), 2);
    // The emoji is one character: the first "go" starts at character 2, after the emoji and the space.
    const auto h = ReaderInlineText::highlights(text, 0, find);
    ASSERT_EQ(h.size(), 2);
    EXPECT_EQ(h[0], (ReaderInlineText::Highlight {TextRange(int(text.indexOf(u"go")), 2), true}));
    EXPECT_FALSE(h[1].current);
    EXPECT_TRUE(ReaderInlineText::highlights(text, 1, find).isEmpty());
    // Matches of another text that run past this one's end get no highlight at all.
    EXPECT_EQ(ReaderInlineText::highlights(u"go"_qs, 0, NoteFindModel({u"go go"_qs}, u"go"_qs)).size(), 1);
}

TEST(ReaderInlineText, OwnerCaptionCapitalisesEachWord)
{
    EXPECT_EQ(ReaderInlineText::ownerCaption(u"ada lovelace"_qs), u"  Ada Lovelace"_qs);
    EXPECT_EQ(ReaderInlineText::ownerCaption(u"GRACE HOPPER"_qs), u"  Grace Hopper"_qs);
    EXPECT_EQ(ReaderInlineText::ownerCaption(QString()), u"  "_qs);
    EXPECT_FALSE(ReaderInlineText::ownerCaption(std::nullopt));
}

TEST(ReaderInlineText, OnlyWebAndMailLinksOpen)
{
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.com/a?b=1", true},
        {"HTTP://example.com", true},
        {"mailto:ada@example.com", true},
        {"mailto:", false},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ssh://host", false},
        {"steam://run/1", false},
        {"relative/page.html", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReaderInlineText::isOpenableLink(QUrl(QString::fromUtf8(c.url))), c.opens) << c.url;
}

TEST(ReaderEmbeds, OnlySafeNamesResolveAndImagesFitTheColumn)
{
    const QString root = u"/v"_qs;
    EXPECT_EQ(ReaderEmbeds::resolvedAttachmentURL(u"a.png"_qs, root), QUrl::fromLocalFile(u"/v/attachments/a.png"_qs));
    EXPECT_EQ(ReaderEmbeds::resolvedAttachmentURL(u"README"_qs, root), QUrl::fromLocalFile(u"/v/attachments/README"_qs));
    for (const QString& unsafe : {u"../secret.png"_qs, u"sub/a.png"_qs, u"a\\b.png"_qs, u".hidden.png"_qs, QString()})
        EXPECT_FALSE(ReaderEmbeds::resolvedAttachmentURL(unsafe, root)) << qPrintable(unsafe);
    EXPECT_FALSE(ReaderEmbeds::resolvedAttachmentURL(u"a.png"_qs, std::nullopt));
    EXPECT_EQ(ReaderEmbeds::displaySize({1440, 900}), QSizeF(672, 420));
    EXPECT_EQ(ReaderEmbeds::displaySize({360, 200}), QSizeF(360, 200));
    EXPECT_EQ(ReaderEmbeds::displaySize({2000, 500}), QSizeF(720, 180));
    EXPECT_EQ(ReaderEmbeds::displaySize({0, 500}), QSizeF(0, 0));
}

TEST(ReaderEmbeds, TheImageCacheReadsNothingOutsideTheAttachmentsFolder)
{
    const QString vault = test::makeTempDir(u"vault"_qs);
    const QString outside = test::makeTempDir(u"outside"_qs);
    QDir(vault).mkpath(u"attachments"_qs);
    QImage(40, 20, QImage::Format_RGB32).save(outside + u"/secret.png"_qs);
    QImage(30, 10, QImage::Format_RGB32).save(vault + u"/attachments/pic.png"_qs);
    ASSERT_TRUE(QFile::link(outside + u"/secret.png"_qs, vault + u"/attachments/link.png"_qs));
    ASSERT_EQ(::mkfifo(QFile::encodeName(vault + u"/attachments/pipe.png"_qs).constData(), 0600), 0);

    auto cache = ReaderEmbeds::makeImageCache();
    auto image = [&](const QString& name) { return cache.image(ReaderEmbeds::resolvedAttachmentURL(name, vault)); };
    ASSERT_TRUE(image(u"pic.png"_qs));
    EXPECT_EQ(image(u"pic.png"_qs)->size(), QSize(30, 10));
    EXPECT_EQ(cache.decodeCount(), 1);
    // A link that leads out of the folder, a pipe and a missing file are all missing, and none is decoded.
    EXPECT_FALSE(image(u"link.png"_qs));
    EXPECT_FALSE(image(u"pipe.png"_qs));
    EXPECT_FALSE(image(u"gone.png"_qs));
    EXPECT_EQ(cache.decodeCount(), 1);
    EXPECT_FALSE(ReaderEmbeds::isContainedRegularFile(QUrl::fromLocalFile(vault + u"/attachments/link.png"_qs)));

    // A replaced file (another size) is decoded afresh; a deleted one is missing.
    QImage(50, 25, QImage::Format_RGB32).save(vault + u"/attachments/pic.png"_qs);
    ASSERT_TRUE(image(u"pic.png"_qs));
    EXPECT_EQ(image(u"pic.png"_qs)->size(), QSize(50, 25));
    QFile::remove(vault + u"/attachments/pic.png"_qs);
    EXPECT_FALSE(image(u"pic.png"_qs));
    // A file that is not an image is remembered as missing and not decoded again.
    QFile junk(vault + u"/attachments/junk.png"_qs);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();
    const qint64 before = cache.decodeCount();
    EXPECT_FALSE(image(u"junk.png"_qs));
    EXPECT_FALSE(image(u"junk.png"_qs));
    EXPECT_EQ(cache.decodeCount(), before + 1);
}

TEST(ReaderScroll, AnchorTopsAndClampedScrollValues)
{
    EXPECT_EQ(ReaderScroll::anchorTops({10, 20, 5}, 3), (QList<double> {0, 10, 30}));
    EXPECT_EQ(ReaderScroll::anchorTops({10}, 3), (QList<double> {0, 0, 0}));
    using A = ReaderScroll::Alignment;
    EXPECT_EQ(ReaderScroll::value(500, 20, 200, 1000, A::top), 500);
    EXPECT_EQ(ReaderScroll::value(500, 20, 200, 1000, A::centre), 410);
    EXPECT_EQ(ReaderScroll::value(50, 20, 200, 1000, A::centre), 0);
    EXPECT_EQ(ReaderScroll::value(5000, 0, 200, 1000, A::top), 1000);
}

namespace {

struct LoaderRun {
    ReaderBlockLoader loader;
    QColor ink {20, 20, 20};
    QColor soft {74, 72, 68};
    void request(const QString& id, const QString& text) { loader.request(id, text, ink, soft); }
    bool settle() { return test::waitFor([&] { return !loader.isParsing(); }, 20000); }
};

} // namespace

TEST(ReaderBlockLoader, OnlyTheNewestTextReachesTheBlocks)
{
    LoaderRun run;
    // The first text is long, so its parse finishes after the second's: it must be dropped.
    QString longText;
    for (int i = 0; i < 60000; ++i)
        longText += u"- item %1 with [[link]] and **bold**\n"_qs.arg(i);
    run.request(u"A"_qs, longText);
    run.request(u"A"_qs, u"# Short\nbody"_qs);
    ASSERT_TRUE(run.settle());
    EXPECT_EQ(run.loader.blocks(), NoteBlockParser::parse(u"# Short\nbody"_qs));
    EXPECT_EQ(run.loader.lastAppliedNoteID(), u"A"_qs);
    EXPECT_EQ(run.loader.cache().storage.size(), 1); // the stale parse was never cached
}

TEST(ReaderBlockLoader, NoteSwitchesClearTheOldBlocksAndReturnFromTheCache)
{
    LoaderRun run;
    const QString a = u"<details>\n<summary>T</summary>\nbody\n</details>"_qs;
    run.request(u"A"_qs, a);
    ASSERT_TRUE(run.settle());
    run.loader.toggleFlip(0);
    EXPECT_EQ(run.loader.collapsedFlips(), (QSet<int> {0}));
    // An edit of the same note keeps its blocks (and flips) until the new parse lands.
    run.request(u"A"_qs, a + u"\nmore"_qs);
    EXPECT_EQ(run.loader.blocks(), NoteBlockParser::parse(a));
    ASSERT_TRUE(run.settle());
    EXPECT_EQ(run.loader.collapsedFlips(), (QSet<int> {0}));
    // Another note, uncached: empty at once, never A's blocks, then B's.
    run.request(u"B"_qs, u"b text"_qs);
    EXPECT_TRUE(run.loader.blocks().empty());
    EXPECT_TRUE(run.loader.collapsedFlips().isEmpty());
    ASSERT_TRUE(run.settle());
    EXPECT_EQ(run.loader.blocks(), NoteBlockParser::parse(u"b text"_qs));
    // Back to A's last text: shown at once without a parse, toggles from their defaults.
    run.loader.toggleFlip(3);
    const int parses = run.loader.parseCount();
    run.request(u"A"_qs, a + u"\nmore"_qs);
    EXPECT_EQ(run.loader.parseCount(), parses);
    EXPECT_EQ(run.loader.blocks(), NoteBlockParser::parse(a + u"\nmore"_qs));
    EXPECT_TRUE(run.loader.collapsedFlips().isEmpty());
    // Colours alone start no load; the next text change parses under the new colours.
    run.ink = Qt::white;
    run.request(u"A"_qs, a + u"\nmore"_qs);
    EXPECT_EQ(run.loader.parseCount(), parses);
    run.request(u"A"_qs, a);
    EXPECT_EQ(run.loader.parseCount(), parses + 1); // cached under the old colours only
    ASSERT_TRUE(run.settle());
}

TEST(ReaderBlockLoader, TheBlocksAreTheSharedParseItselfAndAgreeWithFindsTexts)
{
    // Find's texts and the rows come from one parse: the loader keeps that parse's blocks, from the cache too,
    // instead of copying a note of thousands of blocks on its way to the rows.
    LoaderRun run;
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += u"- item %1 with [[link]]\n\n"_qs.arg(i);
    const auto job = ReaderNoteParse::job(text);
    run.request(u"A"_qs, text);
    ASSERT_TRUE(run.settle());
    EXPECT_EQ(&run.loader.blocks(), job->blocks().get());
    EXPECT_EQ(run.loader.blocks(), NoteBlockParser::parse(text));
    EXPECT_EQ(ReaderFindBlocks::resolve(text, false), NoteBlockParser::visibleTexts(text));
    run.request(u"B"_qs, u"b"_qs);
    ASSERT_TRUE(run.settle());
    run.request(u"A"_qs, text);
    EXPECT_EQ(&run.loader.blocks(), job->blocks().get());
}

TEST(ReaderBlockLoader, AHugeNoteParsesOffTheMainThread)
{
    LoaderRun run;
    QString huge;
    huge.reserve(12'000'000);
    for (int i = 0; i < 200000; ++i)
        huge += u"A line of a very long note, number %1, with [[a link]] and `code`.\n"_qs.arg(i);
    QElapsedTimer timer;
    timer.start();
    run.request(u"H"_qs, huge);
    // The request only hashes the text; the parse happens elsewhere.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(run.loader.isParsing());
    ASSERT_TRUE(run.settle());
    EXPECT_EQ(run.loader.blocks().size(), 200001u);
}
