#pragma once
#include <QList>

#include <algorithm>

#include <cmath>
#include <optional>
#include <vector>

namespace tollvane {

// One voice print per remote speaker of a session; turns the voices heard in a chunk into stable speaker numbers.
// A voice close enough to a known centroid takes its number and pulls it halfway over; a new voice takes the next
// number until `maxSpeakers`, after which it folds into the nearest.
struct SpeakerCentroidMatcher {
    struct Decision {
        int index = 0; // from 1
        bool minted = false;
        double similarity = -1; // -1: nothing to compare with
        bool operator==(const Decision&) const = default;
    };
    struct ChunkOutcome {
        QList<int> assigned; // one per turn, in turn order
        QList<double> best;
        int minted = 0;
        bool operator==(const ChunkOutcome&) const = default;
    };
    // One diarized voice of a chunk; equal `rawID`s are one voice within the chunk.
    template<typename RawID>
    struct Turn {
        RawID rawID;
        std::vector<float> embedding;
    };

    double threshold = 0.75;
    int maxSpeakers = 8;
    std::vector<std::vector<float>> centroids; // position p is speaker p + 1

    // Cosine similarity in double; -1 for an empty or mismatched pair or a zero vector.
    static double similarity(const std::vector<float>& embedding, const std::vector<float>& centroid);
    Decision decide(const std::vector<float>& embedding);
    // Groups of one rawID in order of their first turn, each decided once on the mean of its embeddings.
    template<typename RawID>
    ChunkOutcome decideWithinChunk(const std::vector<Turn<RawID>>& turns)
    {
        ChunkOutcome out;
        if (turns.empty())
            return out;
        std::vector<RawID> order;
        for (const auto& turn : turns) {
            if (std::find(order.begin(), order.end(), turn.rawID) == order.end())
                order.push_back(turn.rawID);
        }
        out.assigned = QList<int>(qsizetype(turns.size()), 0);
        out.best = QList<double>(qsizetype(turns.size()), -1);
        for (const RawID& id : order) {
            std::vector<std::vector<float>> group;
            for (const auto& turn : turns) {
                if (turn.rawID == id)
                    group.push_back(turn.embedding);
            }
            const Decision decision = decide(averaged(group));
            if (decision.minted)
                ++out.minted;
            for (size_t i = 0; i < turns.size(); ++i) {
                if (turns[i].rawID == id) {
                    out.assigned[qsizetype(i)] = decision.index;
                    out.best[qsizetype(i)] = decision.similarity;
                }
            }
        }
        return out;
    }
    // Component means over the embeddings of the first one's length; others are left out.
    static std::vector<float> averaged(const std::vector<std::vector<float>>& embeddings);
};

// Which diarized turn each transcript span belongs to: the one it overlaps most; none on no overlap or a tie
// between two labels.
struct SpeakerOverlapVote {
    struct Span {
        double start = 0;
        double end = 0;
        bool operator==(const Span&) const = default;
    };
    template<typename Label>
    struct Turn {
        Span span;
        Label label;
        bool operator==(const Turn&) const = default;
    };
    template<typename Label>
    static QList<std::optional<Label>> assign(const QList<Span>& segments, const QList<Turn<Label>>& turns)
    {
        QList<std::optional<Label>> out;
        out.reserve(segments.size());
        for (const Span& span : segments) {
            std::optional<Label> best;
            double bestOverlap = 0;
            bool tie = false;
            for (const Turn<Label>& turn : turns) {
                const double overlap = std::min(span.end, turn.span.end) - std::max(span.start, turn.span.start);
                if (!(overlap > 0))
                    continue;
                if (overlap > bestOverlap) {
                    best = turn.label;
                    bestOverlap = overlap;
                    tie = false;
                } else if (overlap == bestOverlap && best && !(*best == turn.label)) {
                    tie = true;
                }
            }
            out.append(tie ? std::nullopt : best);
        }
        return out;
    }
};

} // namespace tollvane
