#pragma once
#include "meetings/attribution/TranscriptTurn.h"

#include <QList>

namespace tollvane {

// A meeting's turns fitted into a character budget (grapheme clusters of their plain text) for a question about
// it: the oldest turns go first, and only a single turn that alone is too long is cut, keeping its newer half
// again and again. No marker is left where text was cut. Pure.
struct MeetingAskWindow {
    static constexpr int budgetChars = 185392;
    static QList<TranscriptTurn> fit(const QList<TranscriptTurn>& turns, int budgetChars);
    static TranscriptTurn truncatedToFit(const TranscriptTurn& turn, int budgetChars);
};

} // namespace tollvane
