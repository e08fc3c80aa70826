#include "vault/browser/BrowserLibrary.h"
#include "vault/browser/NotesSortPlan.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace tollvane {

namespace {

TEST(BrowserLibrary, FileStemsFollowTheTitleAndNeverTakeAnExistingName)
{
    const QString hundred(100, u'x');
    struct Case {
        QString title;
        QSet<QString> existing;
        QString stem;
    } cases[] = {
        {QStringLiteral("a/b: c?"), {}, QStringLiteral("a b c")},
        {QStringLiteral(" /\\:*?\"<>| \n "), {}, QStringLiteral("note")},
        {hundred, {}, QString(80, u'x')},
        {QStringLiteral("Weekly review"), {QStringLiteral("Weekly review")}, QStringLiteral("Weekly review 093012")},
        {QStringLiteral("Weekly review"), {QStringLiteral("Weekly review"), QStringLiteral("Weekly review 093012")},
            QStringLiteral("Weekly review 093012 2")},
        // The writer never puts a note beside one whose name differs only in case or composition.
        {QStringLiteral("Weekly Review"), {QStringLiteral("weekly review")}, QStringLiteral("Weekly Review 093012")},
        {QStringLiteral("Caf\u00e9"), {QStringLiteral("cafe\u0301")}, QStringLiteral("Caf\u00e9 093012")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserLibrary::fileStem(c.title, c.existing, QStringLiteral("093012")), c.stem)
            << c.title.toStdString();
}

// The title order is the case-insensitive compare's, ties in the order given, also where folding is more than
// lowering ASCII and where a title holds characters beyond the 16-bit range.
TEST(NotesSortPlan, TitlesSortAsTheCaseInsensitiveCompareOrdersThem)
{
    const QStringList titles {QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("alpha"),
        QStringLiteral("\u00c9t\u00e9"), QStringLiteral("\u00e9t\u00e9"), QStringLiteral("Stra\u00dfe"),
        QStringLiteral("STRASSE"), QStringLiteral("\u03a3\u03bf\u03c6\u03af\u03b1"),
        QStringLiteral("\u03c3\u03bf\u03c6\u03af\u03b1"), QStringLiteral("\u0130stanbul"), QStringLiteral("istanbul"),
        QStringLiteral("\U0001F600 smile"), QStringLiteral("\uFF21 wide"), QStringLiteral("\U00010428 deseret"),
        QStringLiteral("\U00010400 Deseret"), QString(), QStringLiteral("Beta 2"), QStringLiteral("\u65e5\u672c"),
        QStringLiteral("alpha")};
    QList<RankedNote> notes;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        VaultDoc doc;
        doc.title = titles[i];
        doc.path = QString::number(i);
        notes.append(RankedNote {doc, 0});
    }
    QList<RankedNote> expected = notes;
    std::stable_sort(expected.begin(), expected.end(), [](const RankedNote& a, const RankedNote& b) {
        return a.doc.title.compare(b.doc.title, Qt::CaseInsensitive) < 0;
    });
    QStringList want, got;
    for (const RankedNote& n : expected)
        want << n.doc.path;
    for (const VaultDoc& d : NotesSortPlan::sorted(notes, NoteSortMode::title))
        got << d.path;
    EXPECT_EQ(got, want);
}

TEST(BrowserLibrary, TheNextSelectionAfterADeletionIsANeighbour)
{
    const QStringList ids {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(BrowserLibrary::nextAfterDeletion(QStringLiteral("b"), ids), QStringLiteral("c"));
    EXPECT_EQ(BrowserLibrary::nextAfterDeletion(QStringLiteral("c"), ids), QStringLiteral("b"));
    EXPECT_EQ(BrowserLibrary::nextAfterDeletion(QStringLiteral("a"), {QStringLiteral("a")}), std::nullopt);
    EXPECT_EQ(BrowserLibrary::nextAfterDeletion(QStringLiteral("z"), ids), std::nullopt);
}

TEST(BrowserLibrary, PinKeysAreRelativeToTheRootOnly)
{
    EXPECT_EQ(BrowserLibrary::relativePath(QStringLiteral("/v/Work/A.md"), QStringLiteral("/v")),
        QStringLiteral("Work/A.md"));
    EXPECT_EQ(BrowserLibrary::relativePath(QStringLiteral("/v/"), QStringLiteral("/v")), std::nullopt);
    EXPECT_EQ(BrowserLibrary::relativePath(QStringLiteral("/vault2/A.md"), QStringLiteral("/v")), std::nullopt);
}

TEST(BrowserLibrary, SearchNeedsEveryWordAndOnlyAFolderPageNarrows)
{
    VaultDoc a;
    a.path = QStringLiteral("/v/a.md");
    a.title = QStringLiteral("Apples");
    a.setBodyText(QStringLiteral("red fruit"));
    VaultDoc b;
    b.path = QStringLiteral("/v/Work/b.md");
    b.title = QStringLiteral("Boxes");
    b.folder = QStringLiteral("Work");
    b.setBodyText(QStringLiteral("red apples in boxes"));
    NotesFilter filter;
    const VaultDocs docs {a, b};
    EXPECT_EQ(filter.filtered(docs, 1, QStringLiteral("red apples"), std::nullopt, NoteSortMode::relevance).size(), 2);
    EXPECT_EQ(
        filter.filtered(docs, 1, QStringLiteral("red apples"), std::nullopt, NoteSortMode::relevance).first().path,
        a.path); // the title hit ranks first
    EXPECT_EQ(filter.filtered(docs, 1, QStringLiteral("red"), QStringLiteral("work"), NoteSortMode::title).size(), 1);
    EXPECT_EQ(filter.filtered(docs, 1, QStringLiteral("boxes fruit"), std::nullopt, NoteSortMode::title).size(), 0);
    EXPECT_EQ(filter.indexBuildCount(), 1);
    EXPECT_EQ(NotesFilter::matchContext(b, QStringLiteral("  APPLES ")), QStringLiteral("red apples in boxes"));
}

} // namespace

} // namespace tollvane
