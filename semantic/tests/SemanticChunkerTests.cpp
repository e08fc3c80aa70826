#include "semantic/SemanticChunker.h"
#include "semantic/SemanticIndexStep.h"

#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using Chunks = QList<SemanticChunk>;

QString repeated(const QString& piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Most text is counted without the boundary finder: every single unit of the plane, between letters and twice in a
// row, and the sequences that join, counted as the finder does.
TEST(SemanticChunker, CountsCharactersAsTheBoundaryFinderDoes)
{
    const auto clusters = [](const QString& text) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype n = 0;
        while (finder.toNextBoundary() > 0)
            ++n;
        return n;
    };
    QStringList texts {QStringLiteral("e\u0301"), QStringLiteral("\r\n"), QStringLiteral("a\r\nb"),
        QStringLiteral("\u1100\u1161\u11A8"), QStringLiteral("\uAC00\u11A8"), QStringLiteral("\u0915\u094D\u0937"),
        QStringLiteral("\u0E01\u0E33"), QString::fromUcs4(U"\U0001F469\u200D\U0001F4BB"),
        QString::fromUcs4(U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), QString::fromUcs4(U"\u2764\uFE0F"),
        QStringLiteral("\u0600\u0661"), QStringLiteral("\u30AB\u3099"), QStringLiteral("\uFF76\uFF9E")};
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QChar unit {char16_t(c)};
        texts << QStringLiteral("a") + unit + QStringLiteral("a") << QString(2, unit);
    }
    for (const QString& text : texts)
        ASSERT_EQ(SemanticChunker::characters(text), clusters(text))
            << std::hex << int(text.at(text.size() > 1 ? 1 : 0).unicode());
}

TEST(SemanticChunker, CutsAndPacksOrdinaryText)
{
    const QString a1000 = QString(1000, u'a'), b1000 = QString(1000, u'b');
    const QString a899 = QString(899, u'a'), b899 = QString(899, u'b');
    const struct {
        const char* name;
        QString text;
        int maxChars;
        Chunks want;
    } cases[] = {
        {"empty", QString(), 1800, {}},
        {"blank lines only", QStringLiteral("\n  \n\t\n"), 1800, {}},
        {"a heading under text starts a paragraph, packed with it", QStringLiteral("text\n# Heading\nmore"), 1800,
            {{QStringLiteral("text\n\n# Heading\nmore"), 1, 3}}},
        {"two paragraphs too long together", a1000 + QStringLiteral("\n\n") + b1000, 1800,
            {{a1000, 1, 1}, {b1000, 3, 3}}},
        {"two paragraphs that just fit", a899 + QStringLiteral("\n\n") + b899, 1800,
            {{a899 + QStringLiteral("\n\n") + b899, 1, 3}}},
        {"a tag is no heading, seven hashes neither", QStringLiteral("one\n#tag\n####### x\n  ## real"), 1800,
            {{QStringLiteral("one\n#tag\n####### x\n\n## real"), 1, 4}}},
        {"CR LF is one break, and a form feed another",
            QStringLiteral("a\r\n\r\nb\x0c\x0c"
                           "c"),
            1800, {{QStringLiteral("a\n\nb\n\nc"), 1, 5}}},
        {"a limit of 0 counts as 1", QStringLiteral("ab"), 0,
            {{QStringLiteral("a"), 1, 1}, {QStringLiteral("b"), 1, 1}}},
        {"a fenced heading still starts a paragraph", QStringLiteral("```\n# not code\n```"), 1800,
            {{QStringLiteral("```\n\n# not code\n```"), 1, 3}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SemanticChunker::chunks(c.text, c.maxChars), c.want) << c.name;
}

TEST(SemanticChunker, CutsALongParagraphHardAtSentencesOrAtSpaces)
{
    const Chunks hard = SemanticChunker::chunks(QString(4000, u'x'), 1800);
    ASSERT_EQ(hard.size(), 3);
    EXPECT_EQ(hard[0].text.size(), 1800);
    EXPECT_EQ(hard[1].text.size(), 1800);
    EXPECT_EQ(hard[2].text.size(), 400);

    // Sentences of 100 characters: the cut falls after the last full stop inside the window, which stays.
    const QString sentence = QString(98, u's') + QStringLiteral(". ");
    const Chunks sentences = SemanticChunker::chunks(repeated(sentence, 30), 1800);
    ASSERT_EQ(sentences.size(), 2);
    EXPECT_EQ(sentences[0].text, repeated(sentence, 18).trimmed());
    EXPECT_TRUE(sentences[0].text.endsWith(u'.'));
    EXPECT_EQ(sentences[1].text, repeated(sentence, 12).trimmed());

    // Characters are grapheme clusters: a letter with its combining accent counts once.
    const QString accented = repeated(QStringLiteral("e\u0301"), 10);
    EXPECT_EQ(SemanticChunker::chunks(accented, 10), (Chunks {{accented, 1, 1}}));
}

TEST(SemanticChunker, GivesALongParagraphsPiecesTheirOwnLines)
{
    // Lines of 60 characters and a window of 150: the cut falls on the second line feed, so the first piece holds
    // lines 1-2 and the next starts on line 3.
    QStringList lines;
    for (int i = 0; i < 6; ++i)
        lines << QString(59, QChar(u'a' + i)) + u' ';
    const Chunks chunks = SemanticChunker::chunks(lines.join(u'\n'), 150);
    ASSERT_GE(chunks.size(), 2);
    EXPECT_EQ(chunks[0].startLine, 1);
    EXPECT_EQ(chunks[0].endLine, 2);
    EXPECT_EQ(chunks[1].startLine, 3);
}

TEST(SemanticChunker, ChunksATranscriptByLabelledTurn)
{
    EXPECT_EQ(SemanticChunker::transcriptChunks(QStringLiteral("Me: hello\nThem: hi there\nSpeaker 2: yes"), 1800),
        (Chunks {{QStringLiteral("Me: hello\nThem: hi there\nSpeaker 2: yes"), 1, 3}}));
    // A preamble joins the first turn and its line starts that turn's span.
    EXPECT_EQ(SemanticChunker::transcriptChunks(QStringLiteral("before\nMe: hello\ncontinued"), 1800),
        (Chunks {{QStringLiteral("Me: before hello continued"), 1, 3}}));
    // No speaker lines: ordinary chunks.
    EXPECT_EQ(SemanticChunker::transcriptChunks(QStringLiteral("plain\n\ntext"), 1800),
        (Chunks {{QStringLiteral("plain\n\ntext"), 1, 3}}));
    // A long turn's pieces all carry the turn's lines.
    const Chunks long_ = SemanticChunker::transcriptChunks(
        QStringLiteral("Me: short\nThem: ") + repeated(QStringLiteral("word "), 100) + QStringLiteral("\nmore"), 120);
    ASSERT_GE(long_.size(), 3);
    for (qsizetype i = 1; i < long_.size(); ++i) {
        EXPECT_EQ(long_[i].startLine, 2) << i;
        EXPECT_EQ(long_[i].endLine, 3) << i;
    }
}

VaultDoc note(const QString& body)
{
    VaultDoc d;
    d.path = QStringLiteral("/V/n.md");
    d.title = QStringLiteral("N");
    d.setBodyText(body);
    return d;
}

TEST(SemanticIndexStep, ChunksAMeetingNotesTranscriptApartWithBodyLineNumbers)
{
    const Chunks chunks = SemanticIndexStep::chunks(
        note(QStringLiteral("Summary here\n\n  ## Transcript\nMe: hello\nThem: hi\n## Action items\n- do it")));
    EXPECT_EQ(chunks,
        (Chunks {{QStringLiteral("Summary here"), 1, 1}, {QStringLiteral("Me: hello\nThem: hi"), 4, 5},
            {QStringLiteral("## Action items\n- do it"), 6, 7}}));
    // A section without speakers falls back to ordinary chunks, still on the body's lines.
    EXPECT_EQ(SemanticIndexStep::chunks(note(QStringLiteral("## Transcript\n\nplain words"))),
        (Chunks {{QStringLiteral("plain words"), 3, 3}}));
    EXPECT_EQ(SemanticIndexStep::chunks(note(QStringLiteral("no transcript"))),
        (Chunks {{QStringLiteral("no transcript"), 1, 1}}));
}

} // namespace
