#include "vault/browser/VaultDocsChange.h"

#include <QHash>

namespace tollvane {

VaultDocsChange VaultDocsChange::between(const VaultDocs& before, const VaultDocs& after)
{
    VaultDocsChange change;
    if (before.constData() == after.constData() && before.size() == after.size())
        return change;
    // Most publishes keep the order: walk both while the paths line up, and fall back to a lookup after that.
    qsizetype same = 0;
    const qsizetype common = std::min(before.size(), after.size());
    for (; same < common && before[same].path == after[same].path; ++same)
        if (!(before[same] == after[same]))
            change.changed.append(after[same].path);
    if (same == before.size() && same == after.size())
        return change;
    QHash<QString, const VaultDoc*> old;
    old.reserve(before.size() - same);
    for (qsizetype i = same; i < before.size(); ++i)
        old.insert(before[i].path, &before[i]);
    for (qsizetype i = same; i < after.size(); ++i) {
        const VaultDoc& doc = after[i];
        const auto it = old.find(doc.path);
        if (it == old.end()) {
            change.added.append(doc.path);
            continue;
        }
        if (!(**it == doc))
            change.changed.append(doc.path);
        old.erase(it);
    }
    for (qsizetype i = same; i < before.size(); ++i)
        if (old.contains(before[i].path))
            change.removed.append(before[i].path);
    return change;
}

void VaultDocsTouched::follow(const VaultDocsChange& change, qint64 generation, std::optional<qint64> drawn)
{
    if (!m_following && drawn == generation - 1) {
        m_following = true;
        m_from = m_to = generation - 1;
        m_paths.clear();
    }
    if (!m_following || m_to != generation - 1 || m_paths.size() + change.size() > maxPaths) {
        m_following = false;
        return;
    }
    for (const QStringList* paths : {&change.added, &change.removed, &change.changed})
        for (const QString& path : *paths)
            m_paths.insert(path);
    m_to = generation;
}

std::optional<QSet<QString>> VaultDocsTouched::take(qint64 from, qint64 to)
{
    const bool known = std::exchange(m_following, false) && m_from == from && m_to == to;
    if (!known)
        return std::nullopt;
    return std::exchange(m_paths, {});
}

PathFilter::PathFilter(const QSet<QString>& paths)
    : m_paths(paths)
{
    for (const QString& path : paths) {
        if (path.size() >= qsizetype(m_lengths.size()))
            m_lengths.resize(size_t(path.size()) + 1);
        m_lengths[size_t(path.size())] = true;
    }
}

} // namespace tollvane
