#include "meetings/recorder/EllipsisArtifactStrip.h"

namespace tollvane {

namespace {

bool isArtefact(QStringView token)
{
    bool hasEllipsis = false;
    for (const QChar c : token) {
        if (c == QChar(0x2026))
            hasEllipsis = true;
        else if (c != u'.')
            return false;
    }
    return hasEllipsis || token.size() >= 3;
}

} // namespace

QString EllipsisArtifactStrip::strip(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString out;
    QString pending;
    bool dropped = false;
    const auto flushPending = [&] {
        if (!pending.isEmpty())
            out += dropped ? QStringLiteral(" ") : pending;
        else if (dropped)
            out += u' ';
        pending.clear();
    };
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            pending += text.at(i++);
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && !text.at(i).isSpace())
            ++i;
        const QStringView token = QStringView(text).mid(start, i - start);
        if (isArtefact(token)) {
            dropped = true;
            continue;
        }
        flushPending();
        out += token;
        dropped = false;
    }
    flushPending();
    return out.trimmed();
}

} // namespace tollvane
