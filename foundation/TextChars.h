#pragma once
#include <QString>

namespace tollvane {

// The text without spaces and tabs at either end; other white space (line breaks, no-break spaces) stays.
QString trimSpacesAndTabs(const QString& text);

// A letter, mark or number of any script (the Unicode general categories L, M and N). No emoji is one.
bool isLetterMarkOrNumber(char32_t c);

} // namespace tollvane
