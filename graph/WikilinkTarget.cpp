#include "graph/WikilinkTarget.h"

#include "foundation/TextChars.h"
#include "graph/GraphID.h"

#include <algorithm>

namespace tollvane {

namespace {

void firstWins(QHash<QString, qsizetype>& table, const QString& key, qsizetype position)
{
    if (!table.contains(key))
        table.insert(key, position);
}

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

QString WikilinkTargetIndex::relativeNoteStemPath(const VaultDoc& doc)
{
    return doc.folder.isEmpty() ? doc.filenameStem : doc.folder + QLatin1Char('/') + doc.filenameStem;
}

QString WikilinkTargetIndex::relativeNotePath(const VaultDoc& doc)
{
    const QString fileName = doc.path.mid(doc.path.lastIndexOf(u'/') + 1);
    return doc.folder.isEmpty() ? fileName : doc.folder + QLatin1Char('/') + fileName;
}

WikilinkTargetIndex::WikilinkTargetIndex(const VaultDocs& docs, const WikilinkTargetIndex* reusing)
{
    m_shape.reserve(docs.size());
    for (const VaultDoc& doc : docs)
        m_shape.append(Shape {doc.title, doc.path, doc.folder, doc.filenameStem, doc.aliases});
    if (reusing && reusing->m_shape == m_shape) {
        // Only what resolution reads matters, and none of it changed: the tables are the same.
        m_byTitle = reusing->m_byTitle;
        m_byPath = reusing->m_byPath;
        m_byAlias = reusing->m_byAlias;
        m_byStem = reusing->m_byStem;
        m_byNormalizedTitle = reusing->m_byNormalizedTitle;
        m_projectsByNormalizedTitle = reusing->m_projectsByNormalizedTitle;
        return;
    }
    QList<qsizetype> order(docs.size());
    QStringList relPaths;
    relPaths.reserve(docs.size());
    for (qsizetype i = 0; i < docs.size(); ++i) {
        order[i] = i;
        relPaths << relativeNotePath(docs[i]);
    }
    std::stable_sort(order.begin(), order.end(),
        [&](qsizetype a, qsizetype b) { return GraphID::scalarLess(relPaths[a], relPaths[b]); });
    m_byTitle.reserve(docs.size());
    m_byPath.reserve(docs.size() * 2);
    m_byNormalizedTitle.reserve(docs.size());
    for (const qsizetype i : order) {
        const VaultDoc& doc = docs[i];
        firstWins(m_byTitle, doc.title.normalized(QString::NormalizationForm_C), i);
        firstWins(m_byPath, pathKey(relativeNoteStemPath(doc)), i);
        firstWins(m_byPath, pathKey(relPaths[i]), i);
        for (const QString& alias : doc.aliases)
            firstWins(m_byAlias, pathKey(trimSpacesAndTabs(alias)), i);
        firstWins(m_byStem, pathKey(doc.filenameStem), i);
        const QString normalized = GraphID::normalize(doc.title);
        firstWins(m_byNormalizedTitle, normalized, i);
        const QStringList parts = doc.folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty() && parts.first().compare(QLatin1String("projects"), Qt::CaseInsensitive) == 0)
            firstWins(m_projectsByNormalizedTitle, normalized, i);
    }
}

std::optional<qsizetype> WikilinkTargetIndex::resolveProject(const QString& project) const
{
    const auto it = m_projectsByNormalizedTitle.constFind(GraphID::normalize(project));
    return it == m_projectsByNormalizedTitle.constEnd() ? std::nullopt : std::optional<qsizetype>(*it);
}

std::optional<qsizetype> WikilinkTargetIndex::resolve(const QString& target) const
{
    if (target.isEmpty())
        return std::nullopt;
    if (const auto it = m_byTitle.constFind(target.normalized(QString::NormalizationForm_C));
        it != m_byTitle.constEnd())
        return *it;
    const QString folded = pathKey(target);
    for (const QHash<QString, qsizetype>* table : {&m_byPath, &m_byAlias, &m_byStem})
        if (const auto it = table->constFind(folded); it != table->constEnd())
            return *it;
    const QString normalized = GraphID::normalize(target);
    if (normalized.isEmpty())
        return std::nullopt;
    if (const auto it = m_byNormalizedTitle.constFind(normalized); it != m_byNormalizedTitle.constEnd())
        return *it;
    return std::nullopt;
}

} // namespace tollvane
