#include "vault/LinkResolver.h"
#include "foundation/TextChars.h"

#include "vault/VaultText.h"

#include <QSet>

namespace tollvane {

QString LinkResolver::normalize(const QString& title)
{
    QString out;
    for (char32_t c : title.toLower().toUcs4()) {
        if (isLetterMarkOrNumber(c))
            out += QString::fromUcs4(&c, 1);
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
