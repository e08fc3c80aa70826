#pragma once
#include "meetings/attribution/TranscriptSegment.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

namespace tollvane {

// Whether a microphone segment repeats what the system lane said at about the same time (the loudspeakers
// leaking into the microphone), and what is left of it. Pure functions over texts; any thread.
struct EchoSuppression {
    struct Keep {
        bool operator==(const Keep&) const = default;
    };
    struct Drop {
        bool operator==(const Drop&) const = default;
    };
    struct Trimmed {
        QString text;
        bool operator==(const Trimmed&) const = default;
    };
    using Verdict = std::variant<Keep, Drop, Trimmed>;

    // One whitespace-separated chunk, normalized, with its UTF-16 range [begin, end) in the input text.
    struct MatchToken {
        QString text;
        qsizetype begin = 0;
        qsizetype end = 0;
        bool operator==(const MatchToken&) const = default;
    };

    static constexpr double overlapWindowSeconds = 8.0;

    static QList<TranscriptSegment> suppress(const QList<TranscriptSegment>& segments);
    static QString normalize(const QString& text);
    static double similarity(const QString& a, const QString& b);
    static QSet<QStringList> tokenShingles(const QString& text, int n);
    static double micContainment(const QString& micText, const QString& systemText);
    static double shingleContainment(const QString& a, const QString& b);
    static std::vector<MatchToken> matchTokens(const QString& text);
    static Verdict pairVerdict(const QString& micText, const QString& systemText);
    static Verdict joinedVerdict(const QString& micText, const QStringList& systemTexts);
    static Verdict fragmentEchoVerdict(const QString& micText, const QString& systemText);
    static QStringList startOrderedTexts(const QList<TranscriptSegment>& segments);
    // The overlap rule both passes share: the system segment ends no earlier than 8 s before the microphone
    // segment starts and starts no later than 8 s after it ends.
    static bool overlaps(const TranscriptSegment& mic, const TranscriptSegment& system);
    // A copy of the segment with a new text and no speaker name, or the segment itself when the text is its own.
    static TranscriptSegment withText(const TranscriptSegment& segment, const QString& text);
};

struct EchoSuppressionObservability {
    struct Summary {
        int dropped = 0;
        int totalMic = 0;
        bool operator==(const Summary&) const = default;
    };
    static Summary summarize(const QList<TranscriptSegment>& before, const QList<TranscriptSegment>& after);
    static QString logLine(const Summary& summary);
};

} // namespace tollvane
