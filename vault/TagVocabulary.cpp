#include "vault/TagVocabulary.h"

#include "vault/VaultText.h"

#include <QSet>
#include <algorithm>

namespace tollvane {

QStringList TagVocabulary::derive(const VaultDocs& docs)
{
    QSet<QString> set;
    for (const VaultDoc& doc : docs) {
        for (const QString& tag : doc.tags) {
            const QString t = VaultText::trimBlanks(tag).toString().toLower();
            if (!t.isEmpty())
                set.insert(t);
        }
    }
    QStringList out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace tollvane
