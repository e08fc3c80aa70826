#pragma once
#include "foundation/TextRange.h"

#include <QString>

namespace tollvane::test {

// A text with its caret written in as "|" or its selection as "[...]", as the editor's test tables write them.
struct Marked {
    QString text;
    TextRange selection;
};

inline Marked unmark(QString marked)
{
    const qsizetype bar = marked.indexOf(u'|');
    if (bar >= 0) {
        marked.remove(bar, 1);
        return {marked, TextRange(int(bar), 0)};
    }
    const qsizetype open = marked.indexOf(u'[');
    const qsizetype close = marked.indexOf(u']');
    marked.remove(close, 1);
    marked.remove(open, 1);
    return {marked, TextRange(int(open), int(close - open - 1))};
}

inline QString marked(QString text, TextRange selection)
{
    if (selection.isEmpty())
        return text.insert(selection.location, u'|');
    return text.insert(selection.end(), u']').insert(selection.location, u'[');
}

} // namespace tollvane::test
