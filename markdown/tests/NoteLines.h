#pragma once
#include <QString>
#include <QStringList>
#include <initializer_list>

namespace tollvane {

// A note made of the given lines, joined with line feeds.
inline QString noteOfLines(std::initializer_list<const char16_t*> lines)
{
    QStringList list;
    for (const char16_t* line : lines)
        list << QString::fromUtf16(line);
    return list.join(u'\n');
}

} // namespace tollvane
