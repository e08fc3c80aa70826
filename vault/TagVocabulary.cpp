#include "vault/TagVocabulary.h"

#include "vault/VaultText.h"

#include <QSet>
#include <algorithm>

namespace tollvane {

namespace {

// A note's tags as the vocabulary holds them, each once.
QSet<QString> vocabularyTags(const VaultDoc& doc)
{
    QSet<QString> out;
    for (const QString& tag : doc.tags) {
        const QString t = VaultText::trimBlanks(tag).toString().toLower();
        if (!t.isEmpty())
            out.insert(t);
    }
    return out;
}

} // namespace

QStringList TagVocabulary::derive(const VaultDocs& docs)
{
    QSet<QString> set;
    for (const VaultDoc& doc : docs)
        set.unite(vocabularyTags(doc));
    QStringList out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

void TagVocabulary::Counted::reset(const VaultDocs& docs)
{
    m_notesPerTag.clear();
    m_keysChanged = true;
    add(docs);
}

void TagVocabulary::Counted::remove(const VaultDocs& gone)
{
    for (const VaultDoc& doc : gone)
        for (const QString& tag : vocabularyTags(doc)) {
            const auto it = m_notesPerTag.find(tag);
            if (it != m_notesPerTag.end() && --it.value() <= 0) {
                m_notesPerTag.erase(it);
                m_keysChanged = true;
            }
        }
}

void TagVocabulary::Counted::add(const VaultDocs& come)
{
    for (const VaultDoc& doc : come)
        for (const QString& tag : vocabularyTags(doc)) {
            int& count = m_notesPerTag[tag];
            m_keysChanged = m_keysChanged || count == 0;
            ++count;
        }
}

const QStringList& TagVocabulary::Counted::vocabulary()
{
    if (m_keysChanged) {
        m_sorted = m_notesPerTag.keys();
        std::sort(m_sorted.begin(), m_sorted.end());
        m_keysChanged = false;
    }
    return m_sorted;
}

} // namespace tollvane
