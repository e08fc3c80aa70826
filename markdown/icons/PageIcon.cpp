#include "markdown/icons/PageIcon.h"

#include <QList>
#include <QTextBoundaryFinder>
#include <unicode/uchar.h>

namespace tollvane {

std::optional<QString> PageIcon::normalized(const std::optional<QString>& raw)
{
    if (!raw)
        return std::nullopt;
    const QString text = raw->trimmed();
    if (text.isEmpty() || text.toUtf8().size() > 64)
        return std::nullopt;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    if (graphemes.toNextBoundary() != text.size())
        return std::nullopt;
    const QList<uint> scalars = text.toUcs4();
    const auto first = static_cast<UChar32>(scalars.first());
    if (!u_hasBinaryProperty(first, UCHAR_EMOJI))
        return std::nullopt;
    if (u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION))
        return text;
    for (uint scalar : scalars) {
        if (scalar == 0xFE0F || scalar == 0x200D)
            return text;
    }
    return std::nullopt;
}

} // namespace tollvane
