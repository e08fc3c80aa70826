#include "speech/VocabularyListEdit.h"

#include "speech/Glossary.h"

#include <QSet>

namespace tollvane {

void VocabularyListEdit::add(const QString& typed)
{
    QSet<QString> seen;
    for (const QString& t : terms)
        seen.insert(t.toLower());
    for (const QString& term : Glossary::parseCustom(typed)) {
        const QString key = term.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        terms.append(term);
    }
}

QStringList VocabularyListEdit::dedupedCaseInsensitively(const QStringList& list)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& term : list) {
        const QString key = term.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(term);
    }
    return out;
}

} // namespace tollvane
