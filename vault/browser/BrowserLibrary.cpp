#include "vault/browser/BrowserLibrary.h"
#include "vault/browser/NotesSortPlan.h"

#include "tasks/ActionItem.h"
#include "vault/folders/FolderDisplayName.h"
#include "vault/folders/FolderNoteCounts.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/NotebookPath.h"

#include <QRegularExpression>
#include <algorithm>

namespace tollvane {

namespace {

QStringList queryWords(const QString& normalizedQuery)
{
    return normalizedQuery.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

bool inFolder(const QString& docFolder, const QString& folder)
{
    return docFolder.compare(folder, Qt::CaseInsensitive) == 0
        || docFolder.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive);
}

} // namespace

QString NotesFilter::normalized(const QString& query)
{
    return query.trimmed();
}

const VaultDocs& NotesFilter::filtered(const VaultDocs& docs, qint64 generation, const QString& normalizedQuery,
    const std::optional<QString>& folder, NoteSortMode mode)
{
    const Key key {normalizedQuery, folder, generation, mode};
    if (m_lastKey && *m_lastKey == key)
        return m_lastResults;
    if (m_indexGeneration != generation) {
        m_haystacks.clear();
        m_titles.clear();
        m_haystacks.reserve(docs.size());
        for (const VaultDoc& doc : docs) {
            m_titles.append(doc.title.toLower());
            m_haystacks.append(
                (doc.title + u'\n' + doc.tags.join(u' ') + u'\n' + doc.folder + u'\n' + doc.bodyText()).toLower());
        }
        m_indexGeneration = generation;
        ++m_indexBuildCount;
    }
    ++m_filterCount;
    const QStringList words = queryWords(normalizedQuery);
    const bool graded = NotesSortPlan::effective(mode, normalizedQuery) == NoteSortMode::relevance;
    QList<RankedNote> ranked;
    for (qsizetype i = 0; i < docs.size(); ++i) {
        if (folder && !inFolder(docs[i].folder, *folder))
            continue;
        bool all = true;
        for (const QString& word : words) {
            if (!m_haystacks[i].contains(word)) {
                all = false;
                break;
            }
        }
        if (!all)
            continue;
        qint64 tier = 0;
        if (graded) {
            const auto any = [&](const QString& text) {
                return std::any_of(words.begin(), words.end(), [&](const QString& w) { return text.contains(w); });
            };
            const VaultDoc& d = docs[i];
            tier = any(m_titles[i]) ? 0
                : any(d.tags.join(u' ').toLower()) ? 1
                : any(d.bodyText().toLower()) ? 2
                : 3;
        }
        ranked.append({docs[i], tier});
    }
    m_lastResults = NotesSortPlan::sorted(std::move(ranked), NotesSortPlan::effective(mode, normalizedQuery));
    m_lastKey = key;
    return m_lastResults;
}

std::optional<QString> NotesFilter::matchContext(const VaultDoc& doc, const QString& query)
{
    const QStringList words = queryWords(normalized(query));
    if (words.isEmpty())
        return std::nullopt;
    for (const QString& line : doc.bodyText().split(u'\n')) {
        const qsizetype at = line.indexOf(words.first(), 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        QString text = line.trimmed();
        if (text.size() > 160) {
            const qsizetype from = std::max<qsizetype>(0, text.indexOf(words.first(), 0, Qt::CaseInsensitive) - 60);
            text = text.mid(from, 160);
        }
        return text;
    }
    return std::nullopt;
}

void LibraryGenerationCache::reset(qint64 generation)
{
    m_ids.clear();
    m_table.reset();
    m_idGeneration = generation;
    ++m_chain;
}

std::shared_ptr<const LibraryGenerationCache::IDTable> LibraryGenerationCache::tableOf(const VaultDocs& docs)
{
    auto table = std::make_shared<IDTable>();
    table->byHash.reserve(size_t(docs.size()));
    for (qsizetype i = 0; i < docs.size(); ++i)
        table->byHash.emplace_back(qHash(docs[i].path), i);
    std::sort(table->byHash.begin(), table->byHash.end());
    return table;
}

void LibraryGenerationCache::follow(const VaultDocsChange& change, qint64 from, qint64 to)
{
    if (m_idGeneration != from)
        return; // a table of another generation: the next lookup starts anew
    if (change.size() > maxDrift) {
        reset(to);
        return;
    }
    // A note that went or changed may have left a place ahead of any other; one that came or changed may have taken
    // one: every other note moved by at most that many places either way.
    m_back += change.removed.size() + change.changed.size();
    m_ahead += change.added.size() + change.changed.size();
    m_idGeneration = to;
    const bool tabled = m_table || m_asked;
    for (const QString& path : change.removed)
        m_ids.insert(path, Spot {});
    for (const QString& path : change.changed) {
        if (const auto it = m_ids.find(path); it != m_ids.end())
            it->moved = true;
        else if (tabled)
            m_ids.insert(path, Spot {-2}); // the table's place of it may be anywhere by now
    }
    for (const QString& path : change.added)
        m_ids.insert(path, Spot {-2});
    if (!follows(m_table, maxDrift))
        m_table.reset();
}

bool LibraryGenerationCache::wantsTable(qint64 generation) const
{
    return m_idGeneration != generation || !(follows(m_table, renewDrift) || follows(m_asked, renewDrift));
}

void LibraryGenerationCache::tableAsked(qint64 generation)
{
    if (m_idGeneration != generation)
        reset(generation);
    m_asked = Held {nullptr, generation, m_back, m_ahead, m_chain};
}

void LibraryGenerationCache::adopt(std::shared_ptr<const IDTable> table, qint64 generation)
{
    if (!m_asked || m_asked->generation != generation || !table)
        return;
    Held held = *std::exchange(m_asked, std::nullopt);
    // A reset since (another generation looked up, a change too large) or too many changes: it no longer helps.
    if (!follows(held, maxDrift))
        return;
    held.table = std::move(table);
    m_table = std::move(held);
    ++m_indexBuilds;
}

void LibraryGenerationCache::place(const QString& id, qsizetype at, qint64 generation, const VaultDocs& docs)
{
    if (m_idGeneration != generation)
        reset(generation);
    if (at >= 0 && at < docs.size() && docs[at].path == id)
        m_ids.insert(id, seen(at));
}

const VaultDoc* LibraryGenerationCache::selected(
    const std::optional<QString>& id, qint64 generation, const VaultDocs& docs)
{
    if (!id)
        return nullptr;
    if (m_idGeneration != generation)
        reset(generation);
    // The first of the docs at `from` .. `to` holding the id.
    const auto within = [&](qsizetype from, qsizetype to) -> qsizetype {
        const qsizetype last = std::min<qsizetype>(docs.size() - 1, to);
        for (qsizetype i = std::max<qsizetype>(0, from); i <= last; ++i)
            if (docs[i].path == *id)
                return i;
        return -1;
    };
    const auto it = m_ids.find(*id);
    if (it != m_ids.end() && it->at >= 0) {
        const qint64 back = m_back - it->back;
        const qint64 ahead = m_ahead - it->ahead;
        if (back + ahead <= maxDrift) {
            if (const qsizetype at = within(it->at - back, it->at + ahead); at >= 0) {
                *it = seen(at);
                return &docs[at];
            }
            // A list handed in under a generation it is not would put another note at that position.
            if (!it->moved)
                return nullptr;
        }
    } else if (it != m_ids.end() && it->at == -1) {
        return nullptr;
    } else if (it == m_ids.end() && m_table) {
        // Every note of the table's generation is in it; one that came since is among the ids.
        const qint64 back = m_back - m_table->back;
        const qint64 ahead = m_ahead - m_table->ahead;
        const auto& byHash = m_table->table->byHash;
        const size_t hash = qHash(*id);
        for (auto c = std::lower_bound(byHash.begin(), byHash.end(), std::pair<size_t, qsizetype>(hash, 0));
             c != byHash.end() && c->first == hash; ++c) {
            if (const qsizetype at = within(c->second - back, c->second + ahead); at >= 0) {
                m_ids.insert(*id, seen(at));
                return &docs[at];
            }
        }
        m_ids.insert(*id, Spot {});
        return nullptr;
    }
    ++m_idWalks;
    const qsizetype at = within(0, docs.size() - 1);
    m_ids.insert(*id, seen(at));
    return at < 0 ? nullptr : &docs[at];
}

const QStringList& LibraryGenerationCache::folders(qint64 generation, const VaultDocs& docs)
{
    if (m_foldersGeneration != generation) {
        QSet<QString> seen;
        m_folders.clear();
        const QString* last = nullptr; // notes of one folder mostly come together: compared as they are, no fold
        for (const VaultDoc& doc : docs) {
            if (doc.folder.isEmpty() || (last && *last == doc.folder))
                continue;
            last = &doc.folder;
            const QString key = doc.folder.toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            m_folders.append(doc.folder);
        }
        std::sort(m_folders.begin(), m_folders.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        m_foldersGeneration = generation;
        ++m_folderBuilds;
    }
    return m_folders;
}

namespace BrowserLibrary {

std::optional<QString> nextAfterDeletion(const QString& deleted, const QStringList& ordered)
{
    const qsizetype at = ordered.indexOf(deleted);
    if (at < 0)
        return std::nullopt;
    if (at + 1 < ordered.size())
        return ordered[at + 1];
    if (at > 0)
        return ordered[at - 1];
    return std::nullopt;
}

QString fileStem(const QString& title, const QSet<QString>& existingStems, const QString& timeOfDay)
{
    static const QString unsafe = QStringLiteral("/\\:*?\"<>|");
    QString text = title;
    for (QChar& c : text)
        if (unsafe.contains(c) || c == u'\n')
            c = u' ';
    QString stem = text.trimmed().split(u' ', Qt::SkipEmptyParts).join(u' ');
    if (stem.isEmpty())
        stem = QStringLiteral("note");
    stem = stem.left(80);
    // Compared as the writer compares names: it never puts a note beside one differing only in case or composition.
    QSet<QString> taken;
    for (const QString& existing : existingStems)
        taken.insert(FolderText::nameKey(existing));
    const auto isFree = [&](const QString& candidate) { return !taken.contains(FolderText::nameKey(candidate)); };
    if (isFree(stem))
        return stem;
    const QString timed = stem + u' ' + timeOfDay;
    if (isFree(timed))
        return timed;
    for (int n = 2;; ++n) {
        const QString numbered = timed + u' ' + QString::number(n);
        if (isFree(numbered))
            return numbered;
    }
}

std::optional<QString> relativePath(const QString& path, const QString& root)
{
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!path.startsWith(prefix) || path.size() <= prefix.size())
        return std::nullopt;
    return path.mid(prefix.size());
}

std::optional<QString> manualTaskLine(
    TaskPageKind kind, const QString& rawText, const QDateTime& today, const std::optional<QDateTime>& explicitDue)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::optional<ActionItem> item = QuickAddParse::parse(rawText, today, zone);
    if (!item)
        return std::nullopt;
    if (explicitDue)
        item->due = ActionItem::completionDay(*explicitDue, zone);
    else if (!item->due && kind == TaskPageKind::reminders)
        item->due = ActionItem::completionDay(today, zone);
    return item->renderLine(false);
}

} // namespace BrowserLibrary

} // namespace tollvane
