#include "graph/WikilinkTarget.h"

#include "foundation/TextChars.h"
#include "graph/GraphID.h"

namespace tollvane {

namespace {

QString pathKey(const QString& path)
{
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace

QString WikilinkTarget::target(const QString& linkText)
{
    QString t = linkText;
    if (const qsizetype bar = t.indexOf(u'|'); bar >= 0)
        t.truncate(bar);
    if (const qsizetype hash = t.indexOf(u'#'); hash >= 0)
        t.truncate(hash);
    return trimSpacesAndTabs(t);
}

QStringList WikilinkTarget::targets(const QString& body)
{
    QStringList out;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = body.indexOf(QLatin1String("[["), from);
        if (open < 0)
            break;
        const qsizetype close = body.indexOf(QLatin1String("]]"), open + 2);
        if (close < 0)
            break;
        const QString t = target(body.mid(open + 2, close - open - 2));
        if (!t.isEmpty())
            out << t;
        from = close + 2;
    }
    return out;
}

QString WikilinkTargetIndex::relativeNotePath(const VaultDoc& doc)
{
    return doc.folder.isEmpty() ? doc.filenameStem : doc.folder + QLatin1Char('/') + doc.filenameStem;
}

WikilinkTargetIndex::WikilinkTargetIndex(const VaultDocs& docs)
{
    m_byTitle.reserve(docs.size());
    // The first note of a title or path wins: enter them again from the back so earlier ones overwrite.
    for (qsizetype i = docs.size() - 1; i >= 0; --i) {
        const VaultDoc& doc = docs[i];
        m_byTitle.insert(doc.title.normalized(QString::NormalizationForm_C), i);
        const QString fileName = doc.path.mid(doc.path.lastIndexOf(u'/') + 1);
        m_byPath.insert(pathKey(relativeNotePath(doc)), i);
        m_byPath.insert(pathKey(doc.folder.isEmpty() ? fileName : doc.folder + QLatin1Char('/') + fileName), i);
        m_byNormalizedTitle.insert(GraphID::normalize(doc.title), i);
    }
}

std::optional<qsizetype> WikilinkTargetIndex::resolve(const QString& target) const
{
    if (target.isEmpty())
        return std::nullopt;
    if (const auto it = m_byTitle.constFind(target.normalized(QString::NormalizationForm_C));
        it != m_byTitle.constEnd())
        return *it;
    if (const auto it = m_byPath.constFind(pathKey(target)); it != m_byPath.constEnd())
        return *it;
    const QString normalized = GraphID::normalize(target);
    if (normalized.isEmpty())
        return std::nullopt;
    if (const auto it = m_byNormalizedTitle.constFind(normalized); it != m_byNormalizedTitle.constEnd())
        return *it;
    return std::nullopt;
}

} // namespace tollvane
