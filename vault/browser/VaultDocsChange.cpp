#include "vault/browser/VaultDocsChange.h"

#include <QHash>
#include <utility>
#include <vector>

namespace tollvane {

namespace {

// Whether two equal docs are one read of the note, sharing their text.
bool sharesText(const VaultDoc& a, const VaultDoc& b)
{
    return a.body.sharesBuffer(b.body) && a.path.constData() == b.path.constData();
}

// The difference of two publishes; `equal` is told each doc of `after` (by index) that equals its `before` one.
template<typename Equal> VaultDocsChange compare(const VaultDocs& before, const VaultDocs& after, const Equal& equal)
{
    VaultDocsChange change;
    if (before.constData() == after.constData() && before.size() == after.size())
        return change;
    // Most publishes keep the order: walk both while the paths line up, and fall back to a lookup after that.
    qsizetype same = 0;
    const qsizetype common = std::min(before.size(), after.size());
    for (; same < common && before[same].path == after[same].path; ++same) {
        if (!(before[same] == after[same]))
            change.changed.append(after[same].path);
        else
            equal(same, before[same]);
    }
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
        else
            equal(i, **it);
        old.erase(it);
    }
    for (qsizetype i = same; i < before.size(); ++i)
        if (old.contains(before[i].path))
            change.removed.append(before[i].path);
    return change;
}

} // namespace

VaultDocsChange VaultDocsChange::between(const VaultDocs& before, const VaultDocs& after)
{
    return compare(before, after, [](qsizetype, const VaultDoc&) {});
}

VaultDocsChange VaultDocsChange::takingOver(const VaultDocs& before, VaultDocs& after)
{
    std::vector<std::pair<qsizetype, const VaultDoc*>> copies;
    VaultDocsChange change = compare(before, std::as_const(after), [&](qsizetype i, const VaultDoc& old) {
        if (!sharesText(after.at(i), old))
            copies.emplace_back(i, &old);
    });
    // Writing detaches a list the scan's memo still shares, once, and only when a note was read again.
    for (const auto& [i, old] : copies)
        after[i] = *old;
    return change;
}

void VaultDocsTouched::follow(
    const VaultDocsChange& change, qint64 generation, std::optional<qint64> drawn, const VaultNamedDocs* named)
{
    if (!m_following && drawn == generation - 1) {
        m_following = true;
        m_from = m_to = generation - 1;
        m_paths.clear();
        m_notes.emplace();
    }
    if (!m_following || m_to != generation - 1 || m_paths.size() + change.size() > maxPaths) {
        m_following = false;
        m_notes.reset();
        return;
    }
    if (!named)
        m_notes.reset();
    QHash<QString, VaultDocs> was, is;
    if (m_notes) {
        for (const VaultDoc& doc : named->first)
            was[doc.path].append(doc);
        for (const VaultDoc& doc : named->second)
            is[doc.path].append(doc);
    }
    for (const QStringList* paths : {&change.added, &change.removed, &change.changed})
        for (const QString& path : *paths) {
            // The view drew the note as the first change since then found it.
            if (m_notes) {
                if (!m_paths.contains(path))
                    m_notes->was.insert(path, was.value(path));
                m_notes->is.insert(path, is.value(path));
            }
            m_paths.insert(path);
        }
    m_to = generation;
}

std::optional<QSet<QString>> VaultDocsTouched::take(qint64 from, qint64 to, std::optional<Notes>* notes)
{
    const bool known = std::exchange(m_following, false) && m_from == from && m_to == to;
    std::optional<Notes> named = std::exchange(m_notes, std::nullopt);
    if (!known)
        return std::nullopt;
    if (notes)
        *notes = std::move(named);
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
