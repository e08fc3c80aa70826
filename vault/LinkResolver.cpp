#include "vault/LinkResolver.h"

#include "vault/VaultText.h"

#include <QSet>

namespace tollvane {

QString LinkResolver::normalize(const QString& title)
{
    QString out;
    for (char32_t c : title.toLower().toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            out += QString::fromUcs4(&c, 1);
            break;
        default:
            break;
        }
    }
    return out;
}

std::optional<QString> LinkResolver::resolve(const QString& proposed, const QStringList& existing)
{
    const QString folded = proposed.toLower();
    for (const QString& title : existing) {
        if (title.toLower() == folded)
            return title;
    }
    const QString key = normalize(proposed);
    if (key.isEmpty())
        return std::nullopt;
    for (const QString& title : existing) {
        if (normalize(title) == key)
            return title;
    }
    return std::nullopt;
}

QStringList LinkResolver::resolveAll(const QStringList& proposed, const QStringList& existing, const QString& selfTitle)
{
    const QString selfKey = normalize(selfTitle);
    QSet<QString> seen;
    QStringList out;
    for (const QString& p : proposed) {
        const QString title = resolve(p, existing).value_or(VaultText::trimBlanks(p).toString());
        if (title.isEmpty() || normalize(title) == selfKey)
            continue;
        const QString folded = title.toLower();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        out << title;
    }
    return out;
}

} // namespace tollvane
