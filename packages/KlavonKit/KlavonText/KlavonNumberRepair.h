#pragma once
#include <QString>

namespace klavon {

// Tidies the spacing of numbers in the in-house model's transcripts: gaps inside decimals, times
// and thousands ("3 .5", "10: 30", "1, 000"), split ordinals ("21 st"), a word glued to a number
// ("version2") and a blank before a following full stop, comma or colon ("5 ."). Never fails.
struct KlavonNumberRepair {
    static QString apply(const QString& text);
};

} // namespace klavon
