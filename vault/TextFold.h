#pragma once
#include <QString>
#include <vector>

namespace tollvane::TextFold {

// A text with case and diacritics folded away, and for each folded unit where it came from in the original, so a
// match found in the folded text can be mapped back to a range of the original. Pure, any thread.
struct FoldedText {
    QString text;
    std::vector<qsizetype> from; // start of the source character of each unit
    std::vector<qsizetype> to; // end of the source character of each unit
};

FoldedText fold(const QString& s);
// The folded text alone; plain ASCII takes the quick way.
QString foldedOnly(const QString& s);

} // namespace tollvane::TextFold
