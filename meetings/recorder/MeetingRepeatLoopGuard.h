#pragma once
#include <QString>
#include <QStringList>

namespace tollvane {

// How much of a text is one short phrase said over and over: the mark of a recognizer stuck in a loop.
struct MeetingRepeatLoopGuard {
    // Lower-cased pieces between spaces, line feeds, tabs and carriage returns, trimmed of punctuation.
    static QStringList tokens(const QString& text);
    // The share of tokens covered by the longest run of four or more back-to-back copies of a 1-6 token phrase.
    static double maxRepeatCoverage(const QStringList& tokens);
};

} // namespace tollvane
