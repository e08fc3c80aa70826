#include "vault/folders/FolderBrowserTree.h"
#include "vault/folders/FolderText.h"

#include <QStringTokenizer>

namespace tollvane {

namespace {

// The new-note excluded folders and the recovery payload folders.
bool isPickerExcluded(const QString& lower)
{
    return lower == QLatin1String("inbox") || lower == QLatin1String("manual") || lower == QLatin1String("attachments");
}

bool entersPicker(const QString& entry)
{
    const QStringList parts = FolderText::components(entry);
    if (parts.isEmpty())
        return false;
    for (const QString& part : parts) {
        const QString trimmed = FolderText::trimWhite(part);
        if (trimmed.isEmpty() || trimmed.startsWith(u'.') || trimmed.contains(u'\\')
            || isPickerExcluded(trimmed.toLower()))
            return false;
    }
    return true;
}

} // namespace

QList<FolderBrowserTree::Node> FolderBrowserTree::build(
    const QStringList& identities, const QStringList& customNotebooks, const Nest& nest)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString& raw : identities + customNotebooks) {
        const QString entry = FolderText::trimWhite(raw);
        if (!entersPicker(entry))
            continue;
        const QString lower = entry.toLower();
        if (seen.contains(lower))
            continue;
        seen.insert(lower);
        kept.append(entry);
    }
    std::stable_sort(
        kept.begin(), kept.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });

    const QList<NestedRow> rows = nest ? nest(kept) : QList<NestedRow> {};
    QSet<QString> parentKeys;
    for (const NestedRow& row : rows) {
        QStringList parts = FolderText::components(row.identity);
        if (parts.size() >= 2) {
            parts.removeLast();
            parentKeys.insert(parts.join(u'/').toLower());
        }
    }
    QList<Node> out {Node {}};
    for (const NestedRow& row : rows)
        out.append({row.identity, row.identity, row.depth, parentKeys.contains(row.identity.toLower()),
            NotebookPath::displayName(row.identity)});
    return out;
}

QList<FolderBrowserTree::Node> FolderBrowserTree::visibleNodes(const QList<Node>& nodes, const QSet<QString>& expanded)
{
    QSet<QString> open;
    for (const QString& e : expanded)
        open.insert(e.toLower());
    QList<Node> out;
    for (const Node& node : nodes) {
        if (node.depth <= 0) {
            out.append(node);
            continue;
        }
        const QStringList ancestors = NotebookPath::ancestorIdentities(node.identity);
        const QStringList checked = ancestors.size() > node.depth ? ancestors.last(node.depth) : ancestors;
        if (std::all_of(checked.begin(), checked.end(), [&](const QString& a) { return open.contains(a.toLower()); }))
            out.append(node);
    }
    return out;
}

FolderBrowserCreate FolderBrowserCreate::plan(const std::optional<QString>& parent, const QString& name)
{
    const QString path = parent && !parent->isEmpty() ? *parent + u'/' + name : name;
    const NotebookPath::Parsed parsed = NotebookPath::parse(path, true);
    if (!parsed)
        return {Case::rejected, {}, parsed.error()};
    return {Case::create, parsed.value().identity(), NotebookPathRejection::invalidName};
}

int FolderCanvasRows::descendantInclusiveCount(const QString& lowercasedIdentity, const QHash<QString, int>& counts)
{
    const QString prefix = lowercasedIdentity + u'/';
    int sum = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        const QString k = it.key().toLower();
        if (k == lowercasedIdentity || k.startsWith(prefix))
            sum += it.value();
    }
    return sum;
}

QList<FolderCanvasRows::Row> FolderCanvasRows::compute(
    const QString& folder, const QStringList& allFolders, const QHash<QString, int>& noteCounts, bool isSearching)
{
    if (isSearching)
        return {};
    const QString f = folder.toLower();
    const QString prefix = f + u'/';
    const qsizetype level = FolderText::components(f).size() + 1;
    QList<Row> rows;
    QSet<QString> seen;
    for (const QString& candidate : allFolders) {
        const QString lower = candidate.toLower();
        if (!lower.startsWith(prefix) || FolderText::components(lower).size() != level || seen.contains(lower))
            continue;
        seen.insert(lower);
        rows.append({candidate, NotebookPath::displayName(candidate), descendantInclusiveCount(lower, noteCounts)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return QString::compare(a.displayName, b.displayName, Qt::CaseInsensitive) < 0;
    });
    return rows;
}

const QSet<QString>& DiskFolderRows::excludedSegments()
{
    static const QSet<QString> names {QStringLiteral("attachments")};
    return names;
}

bool DiskFolderRows::isVisible(QStringView identity, int maxDepth)
{
    int depth = 0;
    for (const QStringView part : QStringTokenizer(identity, u'/', Qt::SkipEmptyParts)) {
        if (++depth > maxDepth || part.startsWith(u'.'))
            return false;
        for (const QString& excluded : excludedSegments())
            if (part.size() == excluded.size() && part.toString().toLower() == excluded)
                return false;
    }
    return depth > 0;
}

QStringList DiskFolderRows::visibleIdentities(const QStringList& identities, int maxDepth)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& identity : identities) {
        if (!isVisible(identity, maxDepth))
            continue;
        const QString lower = identity.toLower();
        if (seen.contains(lower))
            continue;
        seen.insert(lower);
        out.append(identity);
    }
    return out;
}

FolderRowDropPayload FolderRowDropPayload::parse(const QString& payload)
{
    if (payload.startsWith(QLatin1String("note-id:"))) {
        const QString value = payload.mid(8);
        return value.isEmpty() ? FolderRowDropPayload {} : FolderRowDropPayload {Case::note, value};
    }
    if (payload.startsWith(QLatin1String("folder-id:"))) {
        const QString value = payload.mid(10);
        return value.isEmpty() ? FolderRowDropPayload {} : FolderRowDropPayload {Case::folder, value};
    }
    return {};
}

} // namespace tollvane
