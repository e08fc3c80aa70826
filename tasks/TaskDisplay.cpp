#include "tasks/TaskDisplay.h"
#include "tasks/ActionItem.h"

#include <QRegularExpression>

namespace tollvane {

const QStringList TaskDisplay::signifierEmoji
    = {QStringLiteral("\u23EB"), QStringLiteral("\U0001F53C"), QStringLiteral("\U0001F53D")};

QString TaskDisplay::tidy(const QString& text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.replace(spaces, QStringLiteral(" "));
    qsizetype b = 0, e = out.size();
    while (b < e && (out[b] == u' ' || out[b] == u'\t'))
        ++b;
    while (e > b && (out[e - 1] == u' ' || out[e - 1] == u'\t'))
        --e;
    return out.mid(b, e - b);
}

std::pair<QString, std::optional<QString>> TaskDisplay::present(const QString& input)
{
    static const QRegularExpression mention(QStringLiteral("@(\\S+)"), QRegularExpression::UseUnicodePropertiesOption);
    QString text = input;
    text.replace(TaskPriorityRules::marks(), QStringLiteral(" "));

    struct Hit {
        qsizetype start, length;
        QString name;
    };
    std::vector<Hit> hits;
    for (auto it = mention.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        hits.push_back({m.capturedStart(0), m.capturedLength(0), m.captured(1)});
    }
    std::optional<QString> owner;
    for (auto it = hits.rbegin(); it != hits.rend() && !owner; ++it)
        if (it->name.toLower() != u"me")
            owner = it->name;
    // Each mention becomes one space; the text is rebuilt in one pass, since replacing in place would move
    // the rest of a long line once per mention.
    QString spaced;
    spaced.reserve(text.size());
    qsizetype from = 0;
    for (const Hit& hit : hits) {
        spaced += QStringView(text).mid(from, hit.start - from);
        spaced += u' ';
        from = hit.start + hit.length;
    }
    spaced += QStringView(text).mid(from);
    text = std::move(spaced);
    return {tidy(text), owner};
}

} // namespace tollvane
