#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace tollvane {

struct SemanticChunk {
    QString text;
    int startLine = 0; // from 1, in the text handed to the chunker
    int endLine = 0;
    bool operator==(const SemanticChunk&) const = default;
};

// Cuts a note's text into chunks of at most a number of characters (grapheme clusters): paragraphs kept whole
// where they fit, a new paragraph at every heading, an over-long paragraph cut at its last sentence end or space
// that fits, then neighbours packed together up to the limit. A transcript is cut by speaker turn, each turn
// labelled. Chunks never overlap. These rules are chunker version 1. Pure.
struct SemanticChunker {
    static constexpr int version = 1;
    static QList<SemanticChunk> chunks(const QString& text, int maxChars);
    static QList<SemanticChunk> transcriptChunks(const QString& text, int maxChars);

    // Lines split at every line break (LF, VT, FF, CR, NEL, U+2028, U+2029; CR LF once), empty ones kept.
    static QStringList lines(const QString& text);
    static bool isHeading(QStringView line);
    // The text's user-perceived characters (grapheme clusters), the measure of every limit here.
    static qsizetype characters(const QString& text);
    // The same chunks with every line number raised by `by`.
    static QList<SemanticChunk> shifted(QList<SemanticChunk> chunks, int by);
};

} // namespace tollvane
