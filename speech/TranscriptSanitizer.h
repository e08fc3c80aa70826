#pragma once
#include <QString>

namespace tollvane {

// Turns raw recognizer text into plain dictated text: drops special tokens, bracketed and
// parenthesized sound descriptions, asterisk effects, music symbols and the halves of such markers
// that a window cut left behind, tidies blanks, and gives the empty text when nothing speakable is
// left. Pure; cannot fail.
struct TranscriptSanitizer {
    static QString clean(const QString& text);
};

} // namespace tollvane
