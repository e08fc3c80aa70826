#include "design/ActiveLineTypingFont.h"

namespace tollvane {

std::optional<int> ActiveLineTypingFont::headingLevel(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i].isSpace())
        ++i;
    const QStringView rest = line.mid(i);
    if (rest.startsWith(u"### "))
        return 3;
    if (rest.startsWith(u"## "))
        return 2;
    if (rest.startsWith(u"# "))
        return 1;
    return std::nullopt;
}

} // namespace tollvane
