#include "search/SearchFold.h"

#include "vault/NoteMatching.h"

namespace tollvane {

QString SearchFold::fold(const QString& text)
{
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    // ASCII case folding is lower-casing and ASCII has no marks: most note bodies take this path.
    if (ascii)
        return text.toLower();
    const QString decomposed = text.toCaseFolded().normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t c = decomposed[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < decomposed.size() && decomposed[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decomposed[i], decomposed[i + 1]);
            width = 2;
        }
        if (QChar::category(c) != QChar::Mark_NonSpacing)
            kept.append(decomposed.mid(i, width));
        i += width - 1;
    }
    return kept.normalized(QString::NormalizationForm_C);
}

QStringList SearchFold::terms(const QString& query)
{
    QStringList out;
    for (const QString& word : SearchActivation::terms(query))
        out << fold(word);
    return out;
}

QString SearchActivation::normalized(const QString& query)
{
    return query.trimmed();
}

QStringList SearchActivation::terms(const QString& query)
{
    return VaultLibrary::queryTerms(query);
}

SearchQueryPlan SearchQueryPlan::parse(const QString& query)
{
    SearchQueryPlan plan;
    QStringList text;
    for (const QString& word : SearchActivation::terms(query)) {
        if (word.size() >= 4 && word.left(4).toLower() == QLatin1String("tag:")) {
            const QString value = word.mid(4);
            // A bare "tag:" filters nothing and is no word either.
            if (!value.isEmpty())
                plan.tags << SearchFold::fold(value);
            continue;
        }
        text << word;
    }
    plan.text = text.join(QLatin1Char(' '));
    return plan;
}

} // namespace tollvane
