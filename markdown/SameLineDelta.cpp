#include "markdown/SameLineDelta.h"
#include "foundation/TextChars.h"

namespace tollvane {


SameLineDelta::Signature SameLineDelta::signature(const QString& line)
{
    const QString t = trimSpacesAndTabs(line);
    if (t.isEmpty())
        return Signature::plain;
    for (const char* box : {"- [ ]", "- [x]", "- [X]"})
        if (t.startsWith(QLatin1String(box)))
            return Signature::task;
    for (const char* bullet : {"- ", "* ", "+ "})
        if (t.startsWith(QLatin1String(bullet)))
            return Signature::bullet;
    if (isNumberedMarker(t))
        return Signature::numbered;
    if (t.startsWith(u'>'))
        return t.contains(QLatin1String("[!")) ? Signature::structural : Signature::quote;
    for (const char* prefix : {"#", "|", "`", "~", "<", "=", "---", "***", "___"})
        if (t.startsWith(QLatin1String(prefix)))
            return Signature::structural;
    return Signature::plain;
}

bool SameLineDelta::hasNonLocalInline(const QString& line)
{
    for (const char* mark : {"[[", "]]", "![", "]("})
        if (line.contains(QLatin1String(mark)))
            return true;
    return false;
}

bool SameLineDelta::isNumberedMarker(const QString& text)
{
    if (text.isEmpty())
        return false;
    qsizetype at = 0;
    if (text[0].isNumber()) {
        while (at < text.size() && text[at].isNumber())
            ++at;
    } else if (text[0].isLetter()) {
        if (text.size() < 3 || !(text[1] == u'.' || text[1] == u')'))
            return false;
        at = 1;
    } else {
        return false;
    }
    if (at >= text.size() || !(text[at] == u'.' || text[at] == u')'))
        return false;
    ++at;
    return at < text.size() && text[at] == u' ';
}

} // namespace tollvane
