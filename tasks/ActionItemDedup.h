#pragma once
#include "tasks/ActionItem.h"

#include <QSet>
#include <QString>
#include <vector>

namespace tollvane {

// Merges the action items a language model listed twice for one meeting (the same task in other words, or once
// short and once in full) into one, at the place of the first. Two items are the same task when the stemmed
// content words of one text hold the other's, or share at least two with a Dice coefficient of 0.8, unless both
// name different owners. Pure; any thread.
struct ActionItemDedup {
    static std::vector<ActionItem> merge(const std::vector<ActionItem>& items);

    static const QSet<QString>& dedupStopwords();
    static QSet<QString> contentTokens(const QString& text);
    static QString stem(const QString& word);
    static double dice(const QSet<QString>& a, const QSet<QString>& b);
    // The item that takes the kept item's place when `incoming` repeats it.
    static ActionItem merged(const ActionItem& kept, const ActionItem& incoming);
};

} // namespace tollvane
