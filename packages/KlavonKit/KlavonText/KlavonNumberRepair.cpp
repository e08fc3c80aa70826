#include "packages/KlavonKit/KlavonText/KlavonNumberRepair.h"

#include <QRegularExpression>
#include <array>

namespace klavon {

namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

// Each rule sees the output of the ones before it; the order is part of the behaviour.
const std::array<Rule, 5>& rules()
{
    // Unicode properties so that \d, \s and \b cover every script, not only ASCII.
    constexpr auto options = QRegularExpression::UseUnicodePropertiesOption;
    thread_local const std::array<Rule, 5> table {{
        {QRegularExpression(QStringLiteral(R"((?<=\d)\s+(?=[.,:]\d))"), options), QString()},
        {QRegularExpression(QStringLiteral(R"((?<=\d)([.,:])\s+(?=\d))"), options), QStringLiteral("\\1")},
        {QRegularExpression(QStringLiteral(R"((?<=[A-Za-z])(?=\d))"), options), QStringLiteral(" ")},
        {QRegularExpression(QStringLiteral(R"((?<=\d)\s+(?=(?:st|nd|rd|th)\b))"), options), QString()},
        {QRegularExpression(QStringLiteral(R"((?<=\d) (?=[.,:]))"), options), QString()},
    }};
    return table;
}

} // namespace

QString KlavonNumberRepair::apply(const QString& text)
{
    QString out = text;
    for (const Rule& rule : rules()) {
        if (!rule.pattern.isValid())
            continue;
        out.replace(rule.pattern, rule.replacement);
    }
    return out;
}

} // namespace klavon
