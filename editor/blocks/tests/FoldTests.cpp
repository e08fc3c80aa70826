#include "editor/blocks/FoldMemory.h"
#include "editor/blocks/Folds.h"
#include "markdown/CalloutBlock.h"
#include "markdown/NoteBlockParser.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

TEST(HeadingFolds, SectionsChevronsAndCaretTable)
{
    const QString text = u"## A\n### B\nplain\n# C"_qs;
    const QStringList lines = text.split(u'\n');
    // Folding A hides B's line, so B gets no chevron; C has no section but keeps its chevron.
    const auto chevrons = HeadingFolds::chevrons(text, {0});
    ASSERT_EQ(chevrons.size(), 2u);
    EXPECT_EQ(chevrons[0], (HeadingFolds::Chevron {0, 0, 3, true}));
    EXPECT_EQ(chevrons[1].ordinal, 2);
    EXPECT_EQ(HeadingFolds::ordinalsToExpand(lines, 2), (std::vector<int> {1, 0}));
    EXPECT_EQ(HeadingFolds::ordinalsToExpand(lines, 1), (std::vector<int> {0}));
    EXPECT_EQ(HeadingFolds::enclosingOrdinal(lines, 2), 1);
    EXPECT_FALSE(HeadingFolds::cmdEnterTarget(text, int(text.size()))); // C has no section
    EXPECT_EQ(HeadingFolds::cmdEnterTarget(text, 12), 1);
    // A fold running to the end moves the caret to the end of the heading line.
    EXPECT_EQ(HeadingFolds::skipDestination(u"# H\nbody"_qs, 6, {0}), 3);
    // A selection reaching into a fold types at its own start.
    EXPECT_EQ(HeadingFolds::adjustedRange(u"x\n# H\nbody"_qs, 0, 8, {0}), 0);
    EXPECT_FALSE(HeadingFolds::adjustedRange(u"x\n# H\nbody"_qs, 0, 1, {0}));
}

TEST(CmdEnterPlanner, CommandEnterTargetsTable)
{
    const QString text = u"<details>\n<summary>T</summary>\n- [x] done\n</details>\n# H\nbody\nplain"_qs;
    using C = CmdEnterPlanner::CmdEnterTarget::Case;
    EXPECT_EQ(CmdEnterPlanner::cmdEnterTarget(text, 32), (CmdEnterPlanner::CmdEnterTarget {C::todo, 2}));
    EXPECT_EQ(CmdEnterPlanner::cmdEnterTarget(text, 12), (CmdEnterPlanner::CmdEnterTarget {C::toggle, 0}));
    EXPECT_EQ(CmdEnterPlanner::cmdEnterTarget(text, int(text.indexOf(u"body")) + 1), (CmdEnterPlanner::CmdEnterTarget {C::heading, 0}));
    EXPECT_FALSE(CmdEnterPlanner::cmdEnterTarget(u"plain"_qs, 2));
}

TEST(ToggleFolds, InsertChromeRowsInitialCollapse)
{
    const auto top = ToggleFolds::apply(u"\n"_qs, 0, 0);
    EXPECT_EQ(top.newText, u"<details>\n<summary></summary>\n\n\n</details>\n\n"_qs);
    EXPECT_EQ(top.newCaretLocation, 19);
    const auto below = ToggleFolds::apply(u"ab/x"_qs, 2, 2);
    EXPECT_TRUE(below.newText.startsWith(u"ab\n<details>"));
    EXPECT_EQ(below.newCaretLocation, 2 + 20);
    const QStringList lines = u"<details>\n<summary>T</summary>\n\n\nx\n</details>"_qs.split(u'\n');
    const auto rows = ToggleFolds::chromeRows(lines, {});
    EXPECT_EQ(rows.suppressedLines, (QSet<int> {0, 5}));
    EXPECT_EQ(rows.blankBodyLines, (QSet<int> {3}));
    EXPECT_EQ(ToggleFolds::initialCollapse(u"<details>\n<summary>Show raw transcript</summary>\n</details>\n"
                                           "<details>\n<summary>show raw transcript</summary>\n</details>"_qs),
        (QSet<int> {0}));
}

TEST(FoldMemory, IdentitiesAndRestore)
{
    const auto idents = FoldMemory::headingIdents(u"# Notes\n# Notes\n# \n"_qs);
    ASSERT_EQ(idents.size(), 3u);
    EXPECT_EQ(FoldMemory::headingIdentities({1}, idents), (QSet<QString> {u"Notes#1"_qs}));
    EXPECT_EQ(FoldMemory::headingIdentity(idents[2], idents), u"#0"_qs);
    // A new "Notes" heading above both: the stored second one is now the former first.
    const auto after = FoldMemory::headingIdents(u"# Notes\n# Notes\n# Notes\n"_qs);
    EXPECT_EQ(FoldMemory::restoreHeadings({u"Notes#1"_qs}, after), (QSet<int> {1}));
    EXPECT_TRUE(FoldMemory::restoreHeadings({}, after).isEmpty());
}

TEST(FoldMemory, StoredInTheVaultSealedWhenEncryptedAndPruned)
{
    QTemporaryDir vault;
    QFile note(vault.filePath(u"a.md"_qs));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("# Secret plans\n");
    note.close();
    SecureBytes key(QByteArray(32, '\x07'));
    const FoldMemoryStore store(vault.path(), [&] { return VaultLockState::unlocked(key); });
    ASSERT_TRUE(store.saveHeadings({u"Secret plans#0"_qs, u"A#0"_qs}, u"a.md"_qs));
    ASSERT_TRUE(store.save({u"T#0"_qs}, u"gone.md"_qs));
    QFile file(store.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // The titles of a sealed vault never sit in the clear.
    EXPECT_FALSE(raw.contains("Secret plans"));
    EXPECT_EQ(store.loadHeadings(u"a.md"_qs), (QSet<QString> {u"A#0"_qs, u"Secret plans#0"_qs}));
    // Without the key nothing reads and nothing is written.
    const FoldMemoryStore locked(vault.path(), [] { return VaultLockState::locked(); });
    EXPECT_TRUE(locked.loadHeadings(u"a.md"_qs).isEmpty());
    EXPECT_FALSE(locked.saveHeadings({}, u"a.md"_qs));
    // Entries of notes that are gone are dropped; an empty set removes the entry.
    EXPECT_EQ(store.pruneMissingNotes(), 1);
    EXPECT_TRUE(store.load(u"gone.md"_qs).isEmpty());
    ASSERT_TRUE(store.saveHeadings({}, u"a.md"_qs));
    EXPECT_TRUE(store.loadHeadings(u"a.md"_qs).isEmpty());
    // No note key: nothing is read or written.
    EXPECT_FALSE(store.save({u"x#0"_qs}, QString()));
}

TEST(CalloutBlock, FencedCodeIsNeverACallout)
{
    const QString text = u"```\n> [!note] not one\n> body\n```\n> [!tip] Real\n> body"_qs;
    const auto blocks = CalloutBlock::blocks(text);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].lineRange, (LineRange {4, 6}));
}

namespace {

// The reader's toggle rows as a short picture: "H<ordinal>:<title>:<c|o>@<depth>#<block>" or "R<lo>-<hi>@<depth>".
QStringList readerRows(const QString& text, const QSet<int>& flipped)
{
    QStringList out;
    for (const auto& r : ToggleFolds::rows(NoteBlockParser::parse(text), flipped))
        out << (r.kind == ToggleFolds::Row::Case::header
                ? u"H%1:%2:%3@%4#%5"_qs.arg(r.ordinal).arg(r.title, r.collapsed ? u"c"_qs : u"o"_qs).arg(r.depth).arg(r.blockIndex)
                : u"R%1-%2@%3"_qs.arg(r.lo).arg(r.hi).arg(r.depth));
    return out;
}

} // namespace

TEST(ToggleFolds, ReaderRowsFollowDefaultsAndFlipsTable)
{
    const QString one = u"<details>\n<summary>T</summary>\nbody\n</details>\nafter"_qs;
    const QString nested = u"<details open>\n<summary><h2>Outer</h2></summary>\n<details>\nin\n</details>\nout\n</details>"_qs;
    struct Case {
        QString text;
        QSet<int> flipped;
        QStringList rows;
    } cases[] = {
        {one, {}, {u"H0:T:c@0#0"_qs, u"R4-5@0"_qs}},
        {one, {0}, {u"H0:T:o@0#0"_qs, u"R2-3@1"_qs, u"R4-5@0"_qs}},
        // An open outer toggle shows the inner header (collapsed, no summary: "Toggle") and the outer body.
        {nested, {}, {u"H0:Outer:o@0#0"_qs, u"H1:Toggle:c@1#2"_qs, u"R5-6@1"_qs}},
        {nested, {1}, {u"H0:Outer:o@0#0"_qs, u"H1:Toggle:o@1#2"_qs, u"R3-4@2"_qs, u"R5-6@1"_qs}},
        // A collapsed outer hides the inner toggle; its close line pops only its own entry.
        {nested + u"\ntail"_qs, {0}, {u"H0:Outer:c@0#0"_qs, u"R7-8@0"_qs}},
        // A stray close line is ordinary content; no blocks give no rows.
        {u"</details>\nx"_qs, {}, {u"R0-2@0"_qs}},
        {QString(), {}, {u"R0-1@0"_qs}},
        {u"<DETAILS>\n<summary></summary>\nx"_qs, {0}, {u"H0:Toggle:o@0#0"_qs, u"R2-3@1"_qs}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readerRows(c.text, c.flipped), c.rows) << qPrintable(c.text);
    EXPECT_TRUE(ToggleFolds::rows({}, {}).empty());
}

TEST(ToggleFolds, ExpandedFlipsOpenEveryEnclosingToggle)
{
    const QStringList lines = u"<details open>\n<summary>A</summary>\n<details>\ndeep\n</details>\n</details>\nout"_qs.split(u'\n');
    // Inside both: the open-by-default outer leaves the set, the collapsed-by-default inner enters it.
    EXPECT_EQ(ToggleFolds::expandedFlips(lines, 3, {0, 7}), (QSet<int> {1, 7}));
    EXPECT_EQ(ToggleFolds::expandedFlips(lines, 3, {1}), (QSet<int> {1}));
    // Outside any toggle the set is returned as it is.
    EXPECT_EQ(ToggleFolds::expandedFlips(lines, 6, {0}), (QSet<int> {0}));
}
