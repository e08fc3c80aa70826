#pragma once
#include <QByteArray>
#include <QString>

namespace tollvane {

// The text without spaces and tabs at either end; other white space (line breaks, no-break spaces) stays.
QString trimSpacesAndTabs(const QString& text);

// The text as UTF-8 in a buffer of its own size: the encoder's worst-case room is not kept by a value held for long.
QByteArray utf8AtItsSize(const QString& text);

// A letter, mark or number of any script (the Unicode general categories L, M and N). No emoji is one.
bool isLetterMarkOrNumber(char32_t c);

} // namespace tollvane
