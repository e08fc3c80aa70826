#include "editor/text/AttributedString.h"
#include "reader/views/NoteExportPDF.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// Pages counted the simple way: page objects in the file ("/Type /Page", not "/Pages").
int pageCount(const QByteArray& pdf)
{
    static const QRegularExpression page(u"/Type\\s*/Page(?!s)"_qs);
    return int(QString::fromLatin1(pdf).count(page));
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    EXPECT_TRUE(file.commit());
    return path;
}

std::optional<QString> pdftotext(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(u"pdftotext"_qs);
    if (tool.isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(tool, {path, u"-"_qs});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return std::nullopt;
    // Ligatures come back as their own characters; runs of white space follow glyph positions.
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC).simplified();
}

// Each piece is found in the text, after the one before it.
void expectInOrder(const QString& text, const QStringList& pieces)
{
    qsizetype at = 0;
    for (const QString& piece : pieces) {
        const qsizetype found = text.indexOf(piece, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << piece.toStdString() << "\n" << text.toStdString();
        if (found >= 0)
            at = found + piece.size();
    }
}

} // namespace

TEST(NoteExportPDF, FlattensEmbedsIntoTextBlocks)
{
    const std::vector<NoteBlock> blocks {NoteBlock::H2 {u"Plan"_qs},
        NoteBlock::Todo {true, u"Ship"_qs, 0, u"jane doe"_qs}, NoteBlock::Todo {false, u"Wait"_qs, 1, u""_qs},
        NoteBlock::Image {u"shot.png"_qs}, NoteBlock::Attachment {u"spec.pdf"_qs}, NoteBlock::Divider {},
        NoteBlock::Para {u" <!-- TOC --> "_qs}, NoteBlock::H3 {u"Detail"_qs}};
    const auto flat = NoteExportPDF::flatten(blocks);
    const std::vector<NoteBlock> expected {NoteBlock::H2 {u"Plan"_qs}, NoteBlock::Para {u"[x] Ship  Jane Doe"_qs},
        NoteBlock::Para {u"[ ] Wait"_qs}, NoteBlock::Para {u"Image: shot.png"_qs},
        NoteBlock::Para {u"Attachment: spec.pdf"_qs}, NoteBlock::Para {QString(32, QChar(0x2500))},
        NoteBlock::H3 {u"Table of contents"_qs}, NoteBlock::Bullet {u"Plan"_qs}, NoteBlock::Bullet {u"    Detail"_qs},
        NoteBlock::H3 {u"Detail"_qs}};
    EXPECT_EQ(flat, expected);
    EXPECT_EQ(NoteExportPDF::flatten({NoteBlock::Para {u"<!-- toc -->"_qs}}),
        (std::vector<NoteBlock> {NoteBlock::Para {u"No headings yet"_qs}}));
}

TEST(NoteExportPDF, TablesPrintAsPaddedMonospacedLines)
{
    EXPECT_EQ(NoteExportPDF::tableLines({u"A"_qs, u"Bee"_qs}, {{u"1"_qs, u"2"_qs}, {u"333"_qs}}),
        (QList<QString> {u"| A   | Bee |"_qs, u"|-----|-----|"_qs, u"| 1   | 2   |"_qs, u"| 333 |     |"_qs}));
    EXPECT_TRUE(NoteExportPDF::tableLines({}, {{}, {}}).isEmpty());
    const auto flat = NoteExportPDF::flatten({NoteBlock::Table {{u"A"_qs}, {TableAlignment::left}, {{u"1"_qs}}}});
    ASSERT_EQ(flat.size(), 3u);
    for (const NoteBlock& b : flat)
        EXPECT_EQ(b.kind(), NoteBlock::Kind::code);
}

TEST(NoteExportPDF, ExportedNoteIsAValidPdfHoldingItsTextInOrder)
{
    const QString body = u"Opening paragraph of the export fixture.\n## Decisions\n- Adopt the plan\n"
                         u"- [ ] Email the team\n| Name | Role |\n|---|---|\n| Ana | Lead |\n---\nClosing words.\n"_qs;
    const QByteArray pdf = NoteExportPDF::exportNote(body, u"Quarterly Review"_qs);
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    EXPECT_EQ(pageCount(pdf), 1);
    static const QRegularExpression letter(u"/MediaBox\\s*\\[\\s*0\\s+0\\s+612(\\.0+)?\\s+792(\\.0+)?\\s*\\]"_qs);
    EXPECT_TRUE(QString::fromLatin1(pdf).contains(letter)) << "US Letter";

    const QString path = writeFile(test::makeTempDir(u"export"_qs) + u"/Quarterly Review.pdf"_qs, pdf);
    const auto text = pdftotext(path);
    if (!text)
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
    const QStringList expected {u"Quarterly Review"_qs, u"Opening paragraph of the export fixture."_qs,
        u"Decisions"_qs, u"Adopt the plan"_qs, u"[ ] Email the team"_qs, u"| Name | Role |"_qs, u"| Ana | Lead |"_qs,
        u"Closing words."_qs};
    expectInOrder(*text, expected);
}

// A note that opens with its own title as a heading printed the title twice, and the file's title was empty.
TEST(NoteExportPDF, TheTitlePrintsOnceAndNamesTheDocument)
{
    const QString title = u"Spring planting plan"_qs;
    EXPECT_EQ(
        NoteExportPDF::withTitle({NoteBlock::Space {}, NoteBlock::H1 {u"Spring [[planting]] plan"_qs}}, title).size(),
        2u);
    EXPECT_EQ(NoteExportPDF::withTitle({NoteBlock::H2 {title}}, title).front(), NoteBlock(NoteBlock::H1 {title}));
    EXPECT_EQ(NoteExportPDF::withTitle({NoteBlock::Para {u"x"_qs}}, u"  "_qs).size(), 1u);

    const QByteArray pdf = NoteExportPDF::exportNote(u"# Spring planting plan\nBeans after the frost.\n"_qs, title);
    const QString path = writeFile(test::makeTempDir(u"export"_qs) + u"/plan.pdf"_qs, pdf);
    const auto text = pdftotext(path);
    if (!text)
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
    EXPECT_EQ(text->count(title), 1) << text->toStdString();
    QProcess info;
    info.start(QStandardPaths::findExecutable(u"pdfinfo"_qs), {path});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString fields = QString::fromUtf8(info.readAllStandardOutput());
    static const QRegularExpression titleLine(
        u"^Title: +Spring planting plan$"_qs, QRegularExpression::MultilineOption);
    EXPECT_TRUE(fields.contains(titleLine)) << fields.toStdString();
}

TEST(NoteExportPDF, PaginatesLongNotesAndStopsAtFiveHundredPages)
{
    QString body;
    for (int i = 0; i < 120; ++i)
        body += u"Line %1 of a note long enough to need several pages.\n"_qs.arg(i);
    const QByteArray pdf = NoteExportPDF::exportNote(body, QString());
    EXPECT_GE(pageCount(pdf), 3);
    const QString path = writeFile(test::makeTempDir(u"export"_qs) + u"/long.pdf"_qs, pdf);
    if (const auto text = pdftotext(path)) {
        EXPECT_TRUE(text->contains(u"Line 0 of"_qs));
        EXPECT_TRUE(text->contains(u"Line 119 of"_qs));
        EXPECT_LT(text->indexOf(u"Line 0 of"_qs), text->indexOf(u"Line 119 of"_qs));
    }

    // An empty string still gives one blank page in the paper colour.
    const QByteArray blank = NoteExportPDF::pdfData(AttributedString(), {}, QColor(255, 255, 252));
    EXPECT_TRUE(blank.startsWith("%PDF-"));
    EXPECT_EQ(pageCount(blank), 1);

    QString huge;
    huge.reserve(20000 * 3);
    for (int i = 0; i < 20000; ++i)
        huge += u"x\n"_qs;
    const QByteArray capped = NoteExportPDF::exportNote(huge, QString());
    EXPECT_EQ(pageCount(capped), NoteExportPDF::maximumPages);
}

// What the editor draws prints as text a reader can follow: a picture by its name (in either form), a note embed
// as the note it names, a callout's title and body, a link without its brackets, and code in a tilde fence.
TEST(NoteExportPDF, EmbedsCalloutsLinksAndTildeFencesPrintAsTheirText)
{
    const QString body = u"Intro line\n![[pic.png]]\n![A stove](stove.jpg)\n![[Other note#Section]]\n"
                         u"> [!warning] Careful\n> The pan is hot\nSee [[Shakshuka]] and [[1-on-1 with Dana|Dana]] today\n"
                         u"~~~\n# not a heading\n~~~\nLast line\n"_qs;
    const QByteArray pdf = NoteExportPDF::exportNote(body, u"Dinner"_qs);
    const QString path = writeFile(test::makeTempDir(u"export"_qs) + u"/Dinner.pdf"_qs, pdf);
    const auto text = pdftotext(path);
    if (!text)
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
    const QStringList expected {u"Intro line"_qs, u"Image: pic.png"_qs, u"Image: A stove"_qs,
        u"Embedded note: Other note › Section"_qs, u"Careful"_qs, u"The pan is hot"_qs,
        u"See Shakshuka and Dana today"_qs, u"# not a heading"_qs, u"Last line"_qs};
    expectInOrder(*text, expected);
    for (const char* raw : {"[!warning]", "[[", "Attachment: Other note"})
        EXPECT_FALSE(text->contains(QLatin1String(raw))) << raw << "\n" << text->toStdString();
}
