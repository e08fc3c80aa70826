#include "design/FontResolution.h"

#include "services/ShellLog.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QTextCharFormat>
#include <charconv>

namespace tollvane {

namespace {
const QString kNoFont = QStringLiteral("\u26A0\uFE0F Qt's font lookup returned no font; ");
}

QString FontResolution::shortestDecimal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

qreal FontResolution::width(const QString& text, const std::optional<QFont>& font, qreal fallbackAdvance)
{
    if (font)
        return QFontMetricsF(*font).horizontalAdvance(text);
    ShellLog::write(kNoFont + QStringLiteral("measuring at the nominal ") + shortestDecimal(fallbackAdvance)
        + QStringLiteral("pt advance instead"));
    return fallbackAdvance * text.size();
}

void FontResolution::addFont(
    const std::optional<QFont>& font, QList<QTextLayout::FormatRange>& formats, int location, int length)
{
    if (!font) {
        ShellLog::write(kNoFont + QStringLiteral("skipping the .font attribute write over {")
            + QString::number(location) + QStringLiteral(", ") + QString::number(length) + QLatin1Char('}'));
        return;
    }
    QTextLayout::FormatRange range;
    range.start = location;
    range.length = length;
    range.format.setFont(*font);
    formats.append(range);
}

QTextCharFormat FontResolution::textAttributes(const std::optional<QFont>& font, const QColor& color)
{
    QTextCharFormat format;
    if (font)
        format.setFont(*font);
    else
        ShellLog::write(kNoFont + QStringLiteral("installing the base attributes without a .font entry"));
    format.setForeground(color);
    return format;
}

} // namespace tollvane
