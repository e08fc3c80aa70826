#include "editor/markdown/TaskDisplay.h"

namespace tollvane {

namespace {

// "⏫", "🔼", "🔽": U+23EB in the BMP, the other two as surrogate pairs.
bool signifierAt(QStringView text, qsizetype i, qsizetype* length)
{
    if (text[i].unicode() == 0x23EB) {
        *length = 1;
        return true;
    }
    if (i + 1 < text.size() && text[i].unicode() == 0xD83D
        && (text[i + 1].unicode() == 0xDD3C || text[i + 1].unicode() == 0xDD3D)) {
        *length = 2;
        return true;
    }
    return false;
}

} // namespace

TaskDisplay::Presented TaskDisplay::present(QStringView taskText)
{
    QString text;
    text.reserve(taskText.size());
    for (qsizetype i = 0; i < taskText.size();) {
        qsizetype length = 0;
        if (signifierAt(taskText, i, &length)) {
            text += u' ';
            i += length;
        } else {
            text += taskText[i++];
        }
    }

    // Mentions, as the pattern "@(\S+)" finds them from left to right; each becomes a space and the owner
    // is the last one whose name is not "me".
    Presented result;
    QString removed;
    removed.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'@' && i + 1 < text.size() && !text[i + 1].isSpace()) {
            qsizetype end = i + 1;
            while (end < text.size() && !text[end].isSpace())
                ++end;
            const QString name = text.mid(i + 1, end - i - 1);
            if (name.toLower() != u"me")
                result.owner = name;
            removed += u' ';
            i = end;
        } else {
            removed += text[i++];
        }
    }

    QString tidy;
    tidy.reserve(removed.size());
    bool inSpace = false;
    for (QChar c : removed) {
        if (c.isSpace()) {
            inSpace = true;
            continue;
        }
        if (inSpace && !tidy.isEmpty())
            tidy += u' ';
        inSpace = false;
        tidy += c;
    }
    result.text = tidy;
    return result;
}

} // namespace tollvane
