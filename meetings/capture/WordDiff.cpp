#include "meetings/capture/WordDiff.h"

namespace tollvane {

QStringList WordDiff::tokenize(QStringView text)
{
    QStringList words;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !text[i].isSpace())
            ++i;
        if (i > start)
            words.append(text.mid(start, i - start).toString());
    }
    return words;
}

} // namespace tollvane
