#include "window/library/NotesListItemModel.h"

#include "foundation/FreedMemory.h"

#include <QMimeData>
#include <algorithm>
#include <cstdlib>

namespace tollvane {

namespace {

// How one keyed sequence became another: the positions dropped from the old one, those new in the new one, and
// the pairs kept in order. Keys common to both stay unless their order crossed; the longest run in order stays.
struct SequenceDiff {
    std::vector<int> dropped; // ascending
    std::vector<int> added; // ascending
    std::vector<std::pair<int, int>> kept; // (old, new), ascending in both
};

template<class OldKey, class NewKey> SequenceDiff sequenceDiff(int oldCount, int newCount, OldKey oldKey, NewKey newKey)
{
    SequenceDiff out;
    int head = 0;
    while (head < oldCount && head < newCount && oldKey(head) == newKey(head))
        ++head;
    int tail = 0;
    while (
        tail < oldCount - head && tail < newCount - head && oldKey(oldCount - 1 - tail) == newKey(newCount - 1 - tail))
        ++tail;
    for (int i = 0; i < head; ++i)
        out.kept.emplace_back(i, i);
    const int oldEnd = oldCount - tail, newEnd = newCount - tail;
    QHash<QString, int> newAt;
    newAt.reserve(newEnd - head);
    for (int j = head; j < newEnd; ++j)
        newAt.insert(newKey(j), j);
    // The old middle's keys found in the new middle, then the longest run of them in the new order.
    std::vector<std::pair<int, int>> found;
    for (int i = head; i < oldEnd; ++i) {
        const auto it = newAt.constFind(oldKey(i));
        if (it == newAt.constEnd())
            out.dropped.push_back(i);
        else
            found.emplace_back(i, *it);
    }
    std::vector<int> tails; // index into `found` of the smallest tail of each run length
    std::vector<int> before(found.size(), -1);
    for (int k = 0; k < int(found.size()); ++k) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), found[size_t(k)].second,
            [&](int t, int value) { return found[size_t(t)].second < value; });
        if (at != tails.begin())
            before[size_t(k)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(k);
        else
            *at = k;
    }
    std::vector<bool> inRun(found.size(), false);
    for (int k = tails.empty() ? -1 : tails.back(); k >= 0; k = before[size_t(k)])
        inRun[size_t(k)] = true;
    std::vector<bool> newKept(size_t(std::max(0, newEnd - head)), false);
    for (size_t k = 0; k < found.size(); ++k) {
        if (inRun[k]) {
            out.kept.push_back(found[k]);
            newKept[size_t(found[k].second - head)] = true;
        } else {
            out.dropped.push_back(found[k].first);
        }
    }
    std::sort(out.dropped.begin(), out.dropped.end());
    for (int j = head; j < newEnd; ++j)
        if (!newKept[size_t(j - head)])
            out.added.push_back(j);
    for (int t = 0; t < tail; ++t)
        out.kept.emplace_back(oldEnd + t, newEnd + t);
    return out;
}

// Consecutive positions as (first, count) runs, in the order given.
std::vector<std::pair<int, int>> runsOf(const std::vector<int>& positions)
{
    std::vector<std::pair<int, int>> runs;
    for (const int p : positions) {
        if (!runs.empty() && runs.back().first + runs.back().second == p)
            ++runs.back().second;
        else
            runs.emplace_back(p, 1);
    }
    return runs;
}

bool sameHeader(const NotesListGroup& a, const NotesListGroup& b)
{
    return a.folder == b.folder && a.total == b.total && a.matchedCount == b.matchedCount
        && a.isExpanded == b.isExpanded && a.rows.size() == b.rows.size();
}

} // namespace

NotesListItemModel::NotesListItemModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

NotesListItemModel::~NotesListItemModel()
{
    // A note's group for every note of the vault: a list let go of for a new appearance frees a million of them on
    // the thread kept for that, not in the frame the new window is drawn in.
    FreedMemory::drop(std::move(m_keyOfNote));
    FreedMemory::drop(std::move(m_rowOfNote));
    FreedMemory::drop(std::move(m_groups));
}

bool NotesListItemModel::setGroups(const QList<NotesListGroup>& groups)
{
    if (groups == m_groups) {
        m_groups = groups; // shares the rows
        return false;
    }
    if (m_groups.isEmpty() || groups.isEmpty() || !update(groups))
        reset(groups);
    return true;
}

void NotesListItemModel::reset(const QList<NotesListGroup>& groups)
{
    beginResetModel();
    m_groups = groups;
    recount();
    indexKeys();
    m_keyOfNote.clear();
    m_keyOfNote.reserve(m_groupStart.back());
    for (const NotesListGroup& g : std::as_const(m_groups))
        noteRows(g);
    endResetModel();
}

bool NotesListItemModel::update(const QList<NotesListGroup>& groups)
{
    const SequenceDiff diff = sequenceDiff(
        int(m_groups.size()), int(groups.size()), [&](int i) -> const QString& { return m_groups[i].folder; },
        [&](int j) -> const QString& { return groups[j].folder; });
    // The steps first: a change of most of the list (a new sort, a new search) resets it instead.
    int steps = int(runsOf(diff.dropped).size() + runsOf(diff.added).size());
    qint64 moved = 0; // lines that go or come
    for (const int g : diff.dropped)
        moved += linesOf(m_groups[g]);
    for (const int g : diff.added)
        moved += linesOf(groups[g]);
    const qint64 most = std::max<qint64>(maxSteps, m_groupStart.back() / 2);
    std::vector<std::pair<int, int>> changed;
    for (const auto& [from, to] : diff.kept) {
        if (m_groups[from] == groups[to])
            continue;
        changed.emplace_back(from, to);
        const NotesListGroup& a = m_groups[from];
        const NotesListGroup& b = groups[to];
        // At least the difference in length goes or comes: a search that narrows a vault to a few notes resets the
        // list without a diff over every row it held.
        if (moved + std::abs(a.rows.size() - b.rows.size()) > most)
            return false;
        const SequenceDiff rows = sequenceDiff(
            int(a.rows.size()), int(b.rows.size()), [&](int i) -> const QString& { return a.rows[i].id; },
            [&](int j) -> const QString& { return b.rows[j].id; });
        steps += 1 + int(runsOf(rows.dropped).size() + runsOf(rows.added).size());
        moved += qint64(rows.dropped.size() + rows.added.size());
        if (steps > maxSteps || moved > most)
            return false;
    }
    if (steps > maxSteps || moved > most)
        return false;
    const auto dropped = runsOf(diff.dropped);
    for (auto run = dropped.rbegin(); run != dropped.rend(); ++run) {
        const auto [first, count] = *run;
        const int lines = m_groupStart[size_t(first + count)] - m_groupStart[size_t(first)];
        if (lines > 0)
            beginRemoveRows({}, m_groupStart[size_t(first)], m_groupStart[size_t(first)] + lines - 1);
        for (int g = first; g < first + count; ++g) {
            forgetRows(m_groups[g]);
            const int slot = m_groupSlot[size_t(g)];
            m_slotGroup[size_t(slot)] = -1;
            if (const auto it = m_slotOfKey.constFind(m_groups[g].folder); it != m_slotOfKey.constEnd() && *it == slot)
                m_slotOfKey.erase(it);
        }
        m_groupSlot.erase(m_groupSlot.begin() + first, m_groupSlot.begin() + first + count);
        m_groups.remove(first, count);
        renumber(first);
        // The first start stays: the groups after take it.
        m_groupStart.erase(m_groupStart.begin() + first + 1, m_groupStart.begin() + first + count + 1);
        m_headersBefore.erase(m_headersBefore.begin() + first + 1, m_headersBefore.begin() + first + count + 1);
        recount(first);
        if (lines > 0)
            endRemoveRows();
    }
    for (const auto& [first, count] : runsOf(diff.added)) {
        int lines = 0;
        for (int j = first; j < first + count; ++j)
            lines += linesOf(groups[j]);
        const int at = m_groupStart[size_t(first)];
        if (lines > 0)
            beginInsertRows({}, at, at + lines - 1);
        m_groups.insert(first, count, NotesListGroup());
        for (int j = first; j < first + count; ++j) {
            m_groups[j] = groups[j];
            noteRows(m_groups[j]);
            const int slot = int(m_slotGroup.size());
            m_slotGroup.push_back(j);
            m_groupSlot.insert(m_groupSlot.begin() + j, slot);
            if (!m_slotOfKey.contains(groups[j].folder))
                m_slotOfKey.insert(groups[j].folder, slot);
        }
        renumber(first);
        m_groupStart.insert(m_groupStart.begin() + first, size_t(count), at);
        m_headersBefore.insert(m_headersBefore.begin() + first, size_t(count), m_headersBefore[size_t(first)]);
        recount(first);
        if (lines > 0)
            endInsertRows();
    }
    // The groups now stand where the new ones do; the kept ones that changed take their lines.
    for (const auto& [from, to] : changed)
        updateGroup(to, groups[to]);
    m_groups = groups; // equal by now; shares the rows
    return true;
}

void NotesListItemModel::updateGroup(int g, const NotesListGroup& to)
{
    NotesListGroup& group = m_groups[g];
    m_rowOfNote.remove(group.folder);
    if (group.showsHeader && !to.showsHeader) {
        beginRemoveRows({}, m_groupStart[size_t(g)], m_groupStart[size_t(g)]);
        group.showsHeader = false;
        recount(g);
        endRemoveRows();
    } else if (!group.showsHeader && to.showsHeader) {
        beginInsertRows({}, m_groupStart[size_t(g)], m_groupStart[size_t(g)]);
        group.showsHeader = true;
        recount(g);
        endInsertRows();
    }
    const int first = m_groupStart[size_t(g)] + (group.showsHeader ? 1 : 0);
    const SequenceDiff rows = sequenceDiff(
        int(group.rows.size()), int(to.rows.size()), [&](int i) -> const QString& { return group.rows[i].id; },
        [&](int j) -> const QString& { return to.rows[j].id; });
    const auto dropped = runsOf(rows.dropped);
    for (auto run = dropped.rbegin(); run != dropped.rend(); ++run) {
        const auto [at, count] = *run;
        beginRemoveRows({}, first + at, first + at + count - 1);
        for (int r = at; r < at + count; ++r)
            forgetNote(group.rows[r].id, group.folder);
        group.rows.remove(at, count);
        recount(g);
        endRemoveRows();
    }
    for (const auto& [at, count] : runsOf(rows.added)) {
        beginInsertRows({}, first + at, first + at + count - 1);
        group.rows.insert(at, count, NotesListRow());
        for (int r = at; r < at + count; ++r)
            group.rows[r] = to.rows[r];
        noteRows(group, at, count);
        recount(g);
        endInsertRows();
    }
    std::vector<int> edited;
    // Another day, zone or locale: every row of the group shows another date.
    const bool datesChanged = !group.sameDates(to);
    for (const auto& [from, into] : rows.kept)
        if (datesChanged || !(group.rows[into] == to.rows[into])) {
            group.rows[into] = to.rows[into];
            edited.push_back(into);
        }
    for (const auto& [at, count] : runsOf(edited))
        emit dataChanged(index(first + at), index(first + at + count - 1));
    const bool headerChanged = !sameHeader(group, to);
    group = to;
    if (group.showsHeader && headerChanged)
        emit dataChanged(index(m_groupStart[size_t(g)]), index(m_groupStart[size_t(g)]));
}

void NotesListItemModel::recount(int from)
{
    const int groups = int(m_groups.size());
    m_groupStart.resize(size_t(groups) + 1);
    m_headersBefore.resize(size_t(groups) + 1);
    if (from <= 0) {
        m_groupStart[0] = m_hasContext ? 1 : 0;
        m_headersBefore[0] = 0;
        from = 0;
    }
    for (int g = from; g < groups; ++g) {
        m_groupStart[size_t(g) + 1] = m_groupStart[size_t(g)] + linesOf(m_groups[g]);
        m_headersBefore[size_t(g) + 1] = m_headersBefore[size_t(g)] + (m_groups[g].showsHeader ? 1 : 0);
    }
}

void NotesListItemModel::indexKeys()
{
    m_slotOfKey.clear();
    m_slotOfKey.reserve(m_groups.size());
    m_slotGroup.resize(size_t(m_groups.size()));
    m_groupSlot.resize(size_t(m_groups.size()));
    m_rowOfNote.clear();
    for (int g = 0; g < m_groups.size(); ++g) {
        m_slotGroup[size_t(g)] = g;
        m_groupSlot[size_t(g)] = g;
        if (!m_slotOfKey.contains(m_groups[g].folder))
            m_slotOfKey.insert(m_groups[g].folder, g);
    }
}

void NotesListItemModel::renumber(int from)
{
    for (int g = from; g < int(m_groupSlot.size()); ++g)
        m_slotGroup[size_t(m_groupSlot[size_t(g)])] = g;
}

std::optional<int> NotesListItemModel::groupOf(const QString& key) const
{
    const auto it = m_slotOfKey.constFind(key);
    if (it == m_slotOfKey.constEnd())
        return std::nullopt;
    const int g = m_slotGroup[size_t(*it)];
    return g < 0 ? std::nullopt : std::optional<int>(g);
}

void NotesListItemModel::forgetRows(const NotesListGroup& group)
{
    m_rowOfNote.remove(group.folder);
    for (const NotesListRow& row : group.rows)
        forgetNote(row.id, group.folder);
}

void NotesListItemModel::forgetNote(const QString& id, const QString& key)
{
    // A note that moved to a group already updated keeps its new place.
    const auto it = m_keyOfNote.find(id);
    if (it != m_keyOfNote.end() && *it == key)
        m_keyOfNote.erase(it);
}

void NotesListItemModel::noteRows(const NotesListGroup& group, qsizetype from, qsizetype count)
{
    m_rowOfNote.remove(group.folder);
    const qsizetype end = count < 0 ? group.rows.size() : from + count;
    for (qsizetype r = from; r < end; ++r)
        m_keyOfNote.insert(group.rows[r].id, group.folder);
}

void NotesListItemModel::setHasContext(bool hasContext)
{
    if (hasContext == m_hasContext)
        return;
    if (hasContext)
        beginInsertRows({}, 0, 0);
    else
        beginRemoveRows({}, 0, 0);
    m_hasContext = hasContext;
    recount();
    if (hasContext)
        endInsertRows();
    else
        endRemoveRows();
}

NotesListItemModel::Line NotesListItemModel::line(int at) const
{
    if (m_hasContext && at == 0)
        return {LineKind::context, -1, -1};
    // The last group that starts at or before the line: groups without lines share their start with the next.
    const auto after = std::upper_bound(m_groupStart.begin(), m_groupStart.end() - 1, at);
    const int g = int(after - m_groupStart.begin()) - 1;
    if (g < 0 || g >= m_groups.size())
        return {LineKind::context, -1, -1};
    const int offset = at - m_groupStart[size_t(g)];
    if (m_groups[g].showsHeader)
        return offset == 0 ? Line {LineKind::header, g, -1} : Line {LineKind::row, g, offset - 1};
    return {LineKind::row, g, offset};
}

int NotesListItemModel::headersBefore(int at) const
{
    const Line l = line(at);
    if (l.group < 0)
        return 0;
    return m_headersBefore[size_t(l.group)] + (l.kind == LineKind::row && m_groups[l.group].showsHeader ? 1 : 0);
}

int NotesListItemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_groupStart.back();
}

const NotesListRow* NotesListItemModel::rowAt(int at) const
{
    if (at < 0 || at >= m_groupStart.back())
        return nullptr;
    const Line l = line(at);
    if (l.kind != LineKind::row || l.row < 0 || l.row >= m_groups[l.group].rows.size())
        return nullptr;
    return &m_groups[l.group].rows[l.row];
}

QVariant NotesListItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Line l = line(index.row());
    switch (role) {
    case kindRole:
        return int(l.kind);
    case noteIDRole:
        if (const NotesListRow* row = rowAt(index.row()))
            return row->id;
        return {};
    case folderRole:
        return l.group < 0 ? QVariant() : QVariant(m_groups[l.group].folder);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (const NotesListRow* row = rowAt(index.row()))
            return row->title;
        return l.group < 0 ? QVariant() : QVariant(m_groups[l.group].folder);
    default:
        return {};
    }
}

Qt::ItemFlags NotesListItemModel::flags(const QModelIndex& index) const
{
    if (!rowAt(index.row()))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList NotesListItemModel::mimeTypes() const
{
    return {QStringLiteral("text/plain")};
}

QMimeData* NotesListItemModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes)
        if (const NotesListRow* row = rowAt(index.row()))
            return dragData(row->id);
    return nullptr;
}

QMimeData* NotesListItemModel::dragData(const QString& id)
{
    auto* data = new QMimeData;
    data->setText(QStringLiteral("note-id:") + id);
    return data;
}

std::optional<int> NotesListItemModel::lineOfNote(const QString& id) const
{
    const auto key = m_keyOfNote.constFind(id);
    if (key == m_keyOfNote.constEnd())
        return std::nullopt;
    const std::optional<int> group = groupOf(*key);
    if (!group)
        return std::nullopt;
    const NotesListGroup& g = m_groups[*group];
    const int first = m_groupStart[size_t(*group)] + (g.showsHeader ? 1 : 0);
    // A capped group holds a few rows; a folder page or the flat list may hold every note.
    constexpr qsizetype scanned = 32;
    if (g.rows.size() <= scanned) {
        for (qsizetype r = 0; r < g.rows.size(); ++r)
            if (g.rows[r].id == id)
                return first + int(r);
        return std::nullopt;
    }
    auto rows = m_rowOfNote.find(g.folder);
    if (rows == m_rowOfNote.end()) {
        QHash<QString, int> made;
        made.reserve(g.rows.size());
        for (qsizetype r = 0; r < g.rows.size(); ++r)
            made.insert(g.rows[r].id, int(r));
        rows = m_rowOfNote.insert(g.folder, std::move(made));
    }
    const auto row = rows->constFind(id);
    return row == rows->constEnd() ? std::nullopt : std::optional<int>(first + *row);
}

std::optional<int> NotesListItemModel::lineOfHeader(const QString& folder) const
{
    const std::optional<int> g = groupOf(folder);
    if (!g || !m_groups[*g].showsHeader)
        return std::nullopt;
    return m_groupStart[size_t(*g)];
}

QStringList NotesListItemModel::noteIDs() const
{
    QStringList ids;
    ids.reserve(m_groupStart.back());
    for (const NotesListGroup& g : m_groups)
        for (const NotesListRow& row : g.rows)
            ids << row.id;
    return ids;
}

std::optional<qsizetype> NotesListItemModel::keyTarget(const QStringList& ids, std::optional<qsizetype> at, int key)
{
    if (ids.isEmpty())
        return std::nullopt;
    switch (key) {
    case Qt::Key_Down:
        return !at ? 0 : std::min(*at + 1, ids.size() - 1);
    case Qt::Key_Up:
        return !at ? ids.size() - 1 : std::max<qsizetype>(*at - 1, 0);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return ids.size() - 1;
    default:
        return std::nullopt;
    }
}

} // namespace tollvane
