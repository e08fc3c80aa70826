#include "cleanup/CleanupOutputSanitizer.h"

#include <QRegularExpression>
#include <array>

namespace tollvane {

namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

const std::array<Rule, 6>& rules()
{
    constexpr auto options = QRegularExpression::UseUnicodePropertiesOption;
    // (*ANY): start and end of line match at every line break, as the ICU engine does.
    thread_local const std::array<Rule, 6> table {{
        {QRegularExpression(QStringLiteral(u"(?<=\\d)[ \\t]*–[ \\t]*(?=\\d)"), options), QStringLiteral("-")},
        {QRegularExpression(QStringLiteral(u"(*ANY)(?m)^[ \\t]*[—–][ \\t]*"), options), QString()},
        {QRegularExpression(QStringLiteral(u"(*ANY)(?m)[ \\t]*[—–][ \\t]*$"), options), QString()},
        {QRegularExpression(QStringLiteral(u"[ \\t]*[—–][ \\t]*"), options), QStringLiteral(", ")},
        {QRegularExpression(QStringLiteral(u",[ \\t]*,"), options), QStringLiteral(",")},
        {QRegularExpression(QStringLiteral(u"  +"), options), QStringLiteral(" ")},
    }};
    return table;
}

} // namespace

QString CleanupOutputSanitizer::enforceEmDashBan(const QString& text)
{
    if (!text.contains(QChar(0x2014)) && !text.contains(QChar(0x2013)))
        return text;
    QString out = text;
    for (const Rule& rule : rules())
        out.replace(rule.pattern, rule.replacement);
    return out;
}

} // namespace tollvane
