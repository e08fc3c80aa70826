#pragma once
#include <QString>
#include <utility>

// A text with its caret written as "‸", for tables of edits.
inline std::pair<QString, int> caretText(const QString& marked)
{
    const int caret = int(marked.indexOf(u'‸'));
    QString text = marked;
    text.remove(caret, 1);
    return {text, caret};
}

inline QString markCaret(QString text, int caret)
{
    text.insert(caret, u'‸');
    return text;
}
