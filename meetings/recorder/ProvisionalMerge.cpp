#include "meetings/recorder/ProvisionalMerge.h"

namespace tollvane {

namespace {
constexpr QChar kEllipsis(0x2026);
}

QString ProvisionalMerge::stripTrailingEllipsis(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    const QStringView body = QStringView(text).left(end);
    if (body.endsWith(kEllipsis)) {
        end -= 1;
    } else if (body.endsWith(u"...")) {
        while (end > 0 && text.at(end - 1) == u'.')
            --end;
    } else {
        return text;
    }
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

QString ProvisionalMerge::stripLeadingEllipsis(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    const QStringView body = QStringView(text).mid(start);
    if (body.startsWith(kEllipsis)) {
        start += 1;
    } else if (body.startsWith(u"...")) {
        while (start < text.size() && text.at(start) == u'.')
            ++start;
    } else {
        return text;
    }
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
}

bool ProvisionalMerge::isDisplayablePreview(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            return true;
    }
    return false;
}

} // namespace tollvane
