#include "graph/WikilinkTarget.h"

#include "foundation/TextChars.h"
#include "graph/GraphID.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>

namespace tollvane {

namespace {

std::atomic<int> s_mainThreadBuilds = 0;

// Nothing below U+0300 composes or decomposes canonically: such text is already in the composed form.
QString composed(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x300)
            return text.normalized(QString::NormalizationForm_C);
    return text;
}

QString pathKey(const QString& path)
{
    return composed(path).toCaseFolded();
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

QStringList WikilinkTarget::targetsOfUtf8(QByteArrayView body)
{
    return body.contains("[[") ? targets(QString::fromUtf8(body)) : QStringList();
}

QStringList WikilinkTarget::targets(const QString& body)
{
    QStringList out;
    qsizetype from = 0;
    // A one-character search runs vectorised over the body; a pair is checked where its first bracket is found.
    const auto find = [&body](char16_t bracket, qsizetype at) {
        while ((at = body.indexOf(QChar(bracket), at)) >= 0) {
            if (at + 1 < body.size() && body[at + 1] == QChar(bracket))
                return at;
            at += 1;
        }
        return qsizetype(-1);
    };
    while (true) {
        const qsizetype open = find(u'[', from);
        if (open < 0)
            break;
        const qsizetype close = find(u']', open + 2);
        if (close < 0)
            break;
        const QString t = target(body.mid(open + 2, close - open - 2));
        if (!t.isEmpty())
            out << t;
        from = close + 2;
    }
    return out;
}

namespace {

QString stemPath(const QString& folder, const QString& stem)
{
    return folder.isEmpty() ? stem : folder + QLatin1Char('/') + stem;
}

QString notePath(const QString& folder, const QString& path)
{
    const QString fileName = path.mid(path.lastIndexOf(u'/') + 1);
    return folder.isEmpty() ? fileName : folder + QLatin1Char('/') + fileName;
}

} // namespace

QString WikilinkTargetIndex::relativeNoteStemPath(const VaultDoc& doc)
{
    return stemPath(doc.folder, doc.filenameStem);
}

QString WikilinkTargetIndex::relativeNotePath(const VaultDoc& doc)
{
    return notePath(doc.folder, doc.path);
}

quint32 WikilinkTargetIndex::hashOf(const QString& key)
{
    return quint32(qHash(QStringView(key), size_t(0x9e3779b97f4a7c15ULL)));
}

// The notes are entered in order of rank, and the sort by hash keeps that order among equal hashes.
void WikilinkTargetIndex::enter(Table& table, const QString& key, qsizetype position)
{
    table.append({hashOf(key), quint32(position)});
}

void WikilinkTargetIndex::seal(Table& table)
{
    std::stable_sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    table.squeeze();
}

bool WikilinkTargetIndex::hasKey(qsizetype position, Key kind, const QString& key) const
{
    const VaultDoc& s = m_docs.at(position);
    switch (kind) {
    case Key::title:
        return composed(s.title) == key;
    case Key::path:
        return pathKey(stemPath(s.folder, s.filenameStem)) == key || pathKey(notePath(s.folder, s.path)) == key;
    case Key::alias:
        return std::any_of(s.aliases.begin(), s.aliases.end(),
            [&](const QString& alias) { return pathKey(trimSpacesAndTabs(alias)) == key; });
    case Key::stem:
        return pathKey(s.filenameStem) == key;
    case Key::normalizedTitle:
        return GraphID::normalize(s.title) == key;
    }
    return false;
}

std::optional<qsizetype> WikilinkTargetIndex::find(const Table& table, Key kind, const QString& key) const
{
    const quint32 hash = hashOf(key);
    auto it
        = std::lower_bound(table.cbegin(), table.cend(), hash, [](const Entry& e, quint32 h) { return e.hash < h; });
    for (; it != table.cend() && it->hash == hash; ++it)
        if (hasKey(it->position, kind, key))
            return it->position;
    return std::nullopt;
}

int WikilinkTargetIndex::mainThreadBuilds()
{
    return s_mainThreadBuilds.load();
}

bool WikilinkTargetIndex::builtOver(const VaultDocs& docs) const
{
    const auto sameShape = [](const VaultDoc& doc, const VaultDoc& built) {
        return doc.title == built.title && doc.path == built.path && doc.folder == built.folder
            && doc.filenameStem == built.filenameStem && doc.aliases == built.aliases;
    };
    if (docs.constData() == m_docs.constData() && docs.size() == m_docs.size())
        return true;
    return m_docs.size() == docs.size() && std::equal(docs.begin(), docs.end(), m_docs.begin(), sameShape);
}

WikilinkTargetIndex::WikilinkTargetIndex(const VaultDocs& docs, const WikilinkTargetIndex* reusing)
{
    if (reusing && reusing->builtOver(docs)) {
        // Only what resolution reads matters, and none of it changed: the tables are the same (and shared).
        *this = *reusing;
        m_docs = docs;
        return;
    }
    m_docs = docs;
    if (const auto* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
        ++s_mainThreadBuilds;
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
    m_byStem.reserve(docs.size());
    m_byNormalizedTitle.reserve(docs.size());
    for (const qsizetype i : std::as_const(order)) {
        const VaultDoc& doc = docs[i];
        enter(m_byTitle, composed(doc.title), i);
        enter(m_byPath, pathKey(relativeNoteStemPath(doc)), i);
        enter(m_byPath, pathKey(relPaths[i]), i);
        for (const QString& alias : doc.aliases)
            enter(m_byAlias, pathKey(trimSpacesAndTabs(alias)), i);
        enter(m_byStem, pathKey(doc.filenameStem), i);
        const QString normalized = GraphID::normalize(doc.title);
        enter(m_byNormalizedTitle, normalized, i);
        if (isUnderProjects(doc.folder))
            enter(m_projectsByNormalizedTitle, normalized, i);
    }
    for (Table* table :
        {&m_byTitle, &m_byPath, &m_byAlias, &m_byStem, &m_byNormalizedTitle, &m_projectsByNormalizedTitle})
        seal(*table);
}

void WikilinkTargetIndex::place(Table& table, const QString& key, qsizetype position, const QString& relPath) const
{
    const quint32 hash = hashOf(key);
    auto [from, to] = std::equal_range(
        table.begin(), table.end(), Entry {hash, 0}, [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    // Ranked as a build would: by path, then by place in the notes.
    const auto at = std::find_if(from, to, [&](const Entry& e) {
        const QString other = relativeNotePath(m_docs.at(e.position));
        return GraphID::scalarLess(relPath, other) || (relPath == other && position < qsizetype(e.position));
    });
    table.insert(at - table.begin(), Entry {hash, quint32(position)});
}

std::optional<WikilinkTargetIndex> WikilinkTargetIndex::updated(
    const VaultDocs& docs, const WikilinkTargetIndex& previous, const QList<qsizetype>& kept)
{
    if (kept.size() != previous.m_docs.size())
        return std::nullopt;
    QList<bool> stands(docs.size(), false);
    qsizetype last = -1;
    for (const qsizetype at : kept) {
        if (at < 0)
            continue;
        if (at <= last || at >= docs.size())
            return std::nullopt; // reordered: the ranks among equal paths could differ
        last = at;
        stands[at] = true;
    }
    WikilinkTargetIndex out;
    out.m_docs = docs;
    const std::pair<const Table*, Table*> tables[] = {{&previous.m_byTitle, &out.m_byTitle},
        {&previous.m_byPath, &out.m_byPath}, {&previous.m_byAlias, &out.m_byAlias}, {&previous.m_byStem, &out.m_byStem},
        {&previous.m_byNormalizedTitle, &out.m_byNormalizedTitle},
        {&previous.m_projectsByNormalizedTitle, &out.m_projectsByNormalizedTitle}};
    for (const auto& [from, to] : tables) {
        to->reserve(from->size());
        for (const Entry& e : *from)
            if (const qsizetype at = kept[e.position]; at >= 0)
                to->append(Entry {e.hash, quint32(at)});
    }
    for (qsizetype i = 0; i < docs.size(); ++i) {
        if (stands[i])
            continue;
        const VaultDoc& doc = docs[i];
        const QString relPath = relativeNotePath(doc);
        out.place(out.m_byTitle, composed(doc.title), i, relPath);
        out.place(out.m_byPath, pathKey(relativeNoteStemPath(doc)), i, relPath);
        out.place(out.m_byPath, pathKey(relPath), i, relPath);
        for (const QString& alias : doc.aliases)
            out.place(out.m_byAlias, pathKey(trimSpacesAndTabs(alias)), i, relPath);
        out.place(out.m_byStem, pathKey(doc.filenameStem), i, relPath);
        const QString normalized = GraphID::normalize(doc.title);
        out.place(out.m_byNormalizedTitle, normalized, i, relPath);
        if (isUnderProjects(doc.folder))
            out.place(out.m_projectsByNormalizedTitle, normalized, i, relPath);
    }
    return out;
}

WikilinkTargetIndex::Hashes WikilinkTargetIndex::targetHashes(const QString& target)
{
    return {{hashOf(composed(target))}, {hashOf(pathKey(target))}, {hashOf(GraphID::normalize(target))}};
}

WikilinkTargetIndex::Hashes WikilinkTargetIndex::noteHashes(const VaultDoc& doc)
{
    Hashes out {{hashOf(composed(doc.title))},
        {hashOf(pathKey(relativeNoteStemPath(doc))), hashOf(pathKey(relativeNotePath(doc))),
            hashOf(pathKey(doc.filenameStem))},
        {hashOf(GraphID::normalize(doc.title))}};
    for (const QString& alias : doc.aliases)
        out.folded << hashOf(pathKey(trimSpacesAndTabs(alias)));
    return out;
}

quint32 WikilinkTargetIndex::projectHash(const QString& project)
{
    return hashOf(GraphID::normalize(project));
}

bool WikilinkTargetIndex::isUnderProjects(const QString& folder)
{
    // The first non-empty "/"-separated part is "projects", letter case ignored.
    qsizetype start = 0;
    while (start < folder.size() && folder[start] == u'/')
        ++start;
    qsizetype end = folder.indexOf(u'/', start);
    if (end < 0)
        end = folder.size();
    return QStringView(folder).mid(start, end - start).compare(QLatin1String("projects"), Qt::CaseInsensitive) == 0;
}

std::optional<qsizetype> WikilinkTargetIndex::resolveProject(const QString& project) const
{
    return find(m_projectsByNormalizedTitle, Key::normalizedTitle, GraphID::normalize(project));
}

std::optional<qsizetype> WikilinkTargetIndex::resolve(const QString& target) const
{
    if (target.isEmpty())
        return std::nullopt;
    if (const auto at = find(m_byTitle, Key::title, composed(target)))
        return at;
    const QString folded = pathKey(target);
    for (const auto& [table, kind] :
        {std::pair {&m_byPath, Key::path}, std::pair {&m_byAlias, Key::alias}, std::pair {&m_byStem, Key::stem}})
        if (const auto at = find(*table, kind, folded))
            return at;
    const QString normalized = GraphID::normalize(target);
    if (normalized.isEmpty())
        return std::nullopt;
    return find(m_byNormalizedTitle, Key::normalizedTitle, normalized);
}

} // namespace tollvane
