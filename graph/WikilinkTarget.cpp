#include "graph/WikilinkTarget.h"

#include "foundation/TextChars.h"
#include "graph/GraphID.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tollvane {

namespace {

std::atomic<int> s_mainThreadBuilds = 0;
std::atomic<int> s_builds = 0;
std::atomic<int> s_updates = 0;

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

// The records of an unchanged note share their strings: those compare at once.
bool sameText(const QString& x, const QString& y)
{
    return (x.constData() == y.constData() && x.size() == y.size()) || x == y;
}

bool sameKeysAll(const VaultDocs& docs, const VaultDocs& built)
{
    if (docs.constData() == built.constData() && docs.size() == built.size())
        return true;
    return built.size() == docs.size()
        && std::equal(docs.begin(), docs.end(), built.begin(), WikilinkTargetIndex::sameKeys);
}

// The last index built from scratch or brought up to date, for the next one over the same notes to take its tables
// instead of making a set of its own: the window's links, the backlinks and the graph each keep an index, mostly
// over one list, and each brings its own up to date after a change. Held weakly, so it keeps nothing alive. A build
// or update over those notes under way is waited for off the main thread, where the wait costs no more than the
// work it saves.
struct Published {
    std::mutex lock;
    std::condition_variable built;
    std::weak_ptr<const WikilinkTargetIndex> latest;
    const VaultDocs* building = nullptr; // the notes of a build under way; its builder's own
};

Published& published()
{
    static Published* state = new Published; // kept to the end: indexes in static values may outlive a destructor
    return *state;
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

// The brackets are ASCII, and no byte of a multi-byte UTF-8 sequence is: the pairs are found among the bytes and only
// the text between them decoded, which gives what a search of the decoded body would.
QStringList WikilinkTarget::targetsOfUtf8(QByteArrayView body)
{
    QStringList out;
    const char* const begin = body.data();
    const char* const end = begin + body.size();
    const auto find = [end](char bracket, const char* at) -> const char* {
        while (at < end && (at = static_cast<const char*>(std::memchr(at, bracket, size_t(end - at))))) {
            if (at + 1 < end && at[1] == bracket)
                return at;
            at += 1;
        }
        return nullptr;
    };
    const char* from = begin;
    while (true) {
        const char* const open = find('[', from);
        if (!open)
            break;
        const char* const close = find(']', open + 2);
        if (!close)
            break;
        const QString t = target(QString::fromUtf8(open + 2, close - open - 2));
        if (!t.isEmpty())
            out << t;
        from = close + 2;
    }
    return out;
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

quint32 WikilinkTargetIndex::hashOf(QStringView key)
{
    return quint32(qHash(key, size_t(0x9e3779b97f4a7c15ULL)));
}

// hashOf(key.toCaseFolded()); an ASCII key, the usual one, folded on the stack.
quint32 WikilinkTargetIndex::foldedHashOf(const QString& key)
{
    if (key.size() > 256 || !QtPrivate::isAscii(QStringView(key)))
        return hashOf(key.toCaseFolded());
    char16_t folded[256];
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        folded[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    }
    return hashOf(QStringView(folded, key.size()));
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

bool WikilinkTargetIndex::sameKeys(const VaultDoc& a, const VaultDoc& b)
{
    return sameText(a.title, b.title) && sameText(a.path, b.path) && sameText(a.folder, b.folder)
        && sameText(a.filenameStem, b.filenameStem) && (a.aliases.isSharedWith(b.aliases) || a.aliases == b.aliases);
}

std::optional<qsizetype> WikilinkTargetIndex::find(const Table& table, Key kind, const QString& key, quint32 hash) const
{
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

int WikilinkTargetIndex::builds()
{
    return s_builds.load();
}

int WikilinkTargetIndex::updates()
{
    return s_updates.load();
}

bool WikilinkTargetIndex::builtOver(const VaultDocs& docs) const
{
    return sameKeysAll(docs, m_docs);
}

void WikilinkTargetIndex::takeTables(const WikilinkTargetIndex& from, const VaultDocs& docs)
{
    // Only what resolution reads matters, and none of it changed: the tables are the same (and shared).
    *this = from;
    m_docs = docs;
    // The copy published holds the notes it was built over: an index over other notes must not keep it.
    if (m_published
        && (m_published->m_docs.constData() != docs.constData() || m_published->m_docs.size() != docs.size()))
        m_published.reset();
}

WikilinkTargetIndex::WikilinkTargetIndex(const VaultDocs& docs, const WikilinkTargetIndex* reusing)
{
    if (reusing && reusing->builtOver(docs)) {
        takeTables(*reusing, docs);
        return;
    }
    *this = *madeOnce(docs, [&docs]() -> std::optional<WikilinkTargetIndex> {
        WikilinkTargetIndex built;
        built.build(docs);
        return built;
    });
}

std::optional<WikilinkTargetIndex> WikilinkTargetIndex::madeOnce(
    const VaultDocs& docs, const std::function<std::optional<WikilinkTargetIndex>()>& make)
{
    const auto* app = QCoreApplication::instance();
    const bool onMain = app && QThread::currentThread() == app->thread();
    Published& shared = published();
    bool registered = false;
    {
        std::unique_lock guard(shared.lock);
        for (;;) {
            if (const std::shared_ptr<const WikilinkTargetIndex> latest = shared.latest.lock();
                latest && latest->builtOver(docs)) {
                guard.unlock();
                WikilinkTargetIndex out;
                out.takeTables(*latest, docs);
                return out;
            }
            if (onMain || !shared.building || !sameKeysAll(docs, *shared.building))
                break;
            shared.built.wait(guard);
        }
        if (!shared.building) {
            shared.building = &docs;
            registered = true;
        }
    }
    std::optional<WikilinkTargetIndex> made = make();
    std::shared_ptr<const WikilinkTargetIndex> copy;
    if (made) {
        copy = std::make_shared<const WikilinkTargetIndex>(*made);
        made->m_published = copy;
    }
    {
        std::lock_guard guard(shared.lock);
        if (copy)
            shared.latest = copy;
        if (registered)
            shared.building = nullptr;
    }
    shared.built.notify_all();
    return made;
}

void WikilinkTargetIndex::build(const VaultDocs& docs)
{
    m_docs = docs;
    ++s_builds;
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

std::optional<QList<qsizetype>> WikilinkTargetIndex::placesByPath(
    const VaultDocs& before, const VaultDocs& after, const QSet<QString>* named, qsizetype most)
{
    if (std::abs(before.size() - after.size()) > most)
        return std::nullopt;
    QList<qsizetype> now(before.size(), -1);
    qsizetype parted = 0; // notes gone or come
    // In step while the paths line up; a path the changes named and the other side lacks here is a note gone or
    // come. Only where the lists part is a path hashed.
    qsizetype was = 0, is = 0;
    while (was < before.size() && is < after.size()) {
        if (sameText(before[was].path, after[is].path)) {
            now[was++] = is++;
            continue;
        }
        if (named && named->contains(before[was].path))
            ++was;
        else if (named && named->contains(after[is].path))
            ++is;
        else
            break;
        if (++parted > most)
            return std::nullopt;
    }
    if (was == before.size() || is == after.size()) {
        parted += (before.size() - was) + (after.size() - is);
    } else {
        // Parted where no change says why (none known, or it left a note out): in step from the ends, then by path.
        qsizetype wasEnd = before.size(), isEnd = after.size();
        for (; wasEnd > was && isEnd > is && sameText(before[wasEnd - 1].path, after[isEnd - 1].path);
             --wasEnd, --isEnd)
            now[wasEnd - 1] = isEnd - 1;
        QHash<QString, qsizetype> old;
        old.reserve(wasEnd - was);
        for (qsizetype i = was; i < wasEnd; ++i)
            old.insert(before[i].path, i);
        for (; is < isEnd; ++is) {
            const auto it = old.find(after[is].path);
            if (it == old.end()) {
                if (++parted > most)
                    return std::nullopt;
                continue;
            }
            now[*it] = is;
            old.erase(it);
        }
        parted += old.size();
    }
    if (parted > most)
        return std::nullopt;
    return now;
}

namespace {

// Where each note of `before` whose record stands is in `after`, else -1, with how many notes came, went or
// changed (none past `most` of them) and whether each note kept its place.
struct KeptPlaces {
    QList<qsizetype> kept;
    qsizetype moved = 0;
    bool inPlace = true;
};
std::optional<KeptPlaces> keptPlaces(
    const VaultDocs& before, const VaultDocs& after, const QSet<QString>* named, qsizetype most)
{
    std::optional<QList<qsizetype>> places = WikilinkTargetIndex::placesByPath(before, after, named, most);
    if (!places)
        return std::nullopt;
    KeptPlaces out {std::move(*places), 0, before.size() == after.size()};
    qsizetype paired = 0;
    for (qsizetype was = 0; was < out.kept.size(); ++was) {
        qsizetype& is = out.kept[was];
        if (is < 0)
            continue;
        ++paired;
        out.inPlace = out.inPlace && was == is;
        if (!WikilinkTargetIndex::sameKeys(after[is], before[was])) {
            is = -1;
            ++out.moved;
        }
    }
    out.moved += (before.size() - paired) + (after.size() - paired);
    if (out.moved > most)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<WikilinkTargetIndex> WikilinkTargetIndex::updated(
    const VaultDocs& docs, const WikilinkTargetIndex& previous, const QList<qsizetype>& kept)
{
    return madeOnce(docs, [&] { return updatedHere(docs, previous, kept); });
}

std::optional<WikilinkTargetIndex> WikilinkTargetIndex::updatedHere(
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
    ++s_updates;
    WikilinkTargetIndex out;
    out.m_docs = docs;
    // The keys of the notes entered anew, each table's sorted as a build sorts them: by hash, then by path, then by
    // place in the notes.
    struct Fresh {
        quint32 hash = 0;
        quint32 position = 0;
        qsizetype note = 0; // in relPaths
    };
    QStringList relPaths;
    std::array<std::vector<Fresh>, 6> fresh;
    enum { title, path, alias, stem, normalizedTitle, project };
    for (qsizetype i = 0; i < docs.size(); ++i) {
        if (stands[i])
            continue;
        const VaultDoc& doc = docs[i];
        const qsizetype note = relPaths.size();
        relPaths << relativeNotePath(doc);
        const auto add = [&](int table, const QString& key) {
            fresh[size_t(table)].push_back({hashOf(key), quint32(i), note});
        };
        add(title, composed(doc.title));
        add(path, pathKey(relativeNoteStemPath(doc)));
        add(path, pathKey(relPaths.last()));
        for (const QString& a : doc.aliases)
            add(alias, pathKey(trimSpacesAndTabs(a)));
        add(stem, pathKey(doc.filenameStem));
        const QString normalized = GraphID::normalize(doc.title);
        add(normalizedTitle, normalized);
        if (isUnderProjects(doc.folder))
            add(project, normalized);
    }
    const auto ranksBefore = [](const QString& path, qsizetype position, const QString& otherPath, qsizetype other) {
        return GraphID::scalarLess(path, otherPath) || (path == otherPath && position < other);
    };
    const std::pair<const Table*, Table*> tables[] = {{&previous.m_byTitle, &out.m_byTitle},
        {&previous.m_byPath, &out.m_byPath}, {&previous.m_byAlias, &out.m_byAlias}, {&previous.m_byStem, &out.m_byStem},
        {&previous.m_byNormalizedTitle, &out.m_byNormalizedTitle},
        {&previous.m_projectsByNormalizedTitle, &out.m_projectsByNormalizedTitle}};
    for (size_t t = 0; t < std::size(tables); ++t) {
        const auto& [from, to] = tables[t];
        std::vector<Fresh>& come = fresh[t];
        std::sort(come.begin(), come.end(), [&](const Fresh& a, const Fresh& b) {
            if (a.hash != b.hash)
                return a.hash < b.hash;
            return ranksBefore(relPaths[a.note], a.position, relPaths[b.note], b.position);
        });
        // The entries kept, moved to their notes' new places, merged with those come: one pass, no sort.
        to->reserve(from->size() + qsizetype(come.size()));
        auto next = come.cbegin();
        for (const Entry& e : *from) {
            const qsizetype at = kept[e.position];
            if (at < 0)
                continue;
            for (; next != come.cend() && next->hash < e.hash; ++next)
                to->append(Entry {next->hash, next->position});
            if (next != come.cend() && next->hash == e.hash) {
                const QString keptPath = relativeNotePath(docs[at]);
                for (; next != come.cend() && next->hash == e.hash
                     && ranksBefore(relPaths[next->note], next->position, keptPath, at);
                     ++next)
                    to->append(Entry {next->hash, next->position});
            }
            to->append(Entry {e.hash, quint32(at)});
        }
        for (; next != come.cend(); ++next)
            to->append(Entry {next->hash, next->position});
    }
    return out;
}

WikilinkTargetIndex::Following WikilinkTargetIndex::following(
    const VaultDocs& docs, const std::shared_ptr<const WikilinkTargetIndex>& previous, const QSet<QString>* named)
{
    if (previous) {
        const VaultDocs& before = previous->m_docs;
        if (before.constData() == docs.constData() && before.size() == docs.size())
            return {std::make_shared<const WikilinkTargetIndex>(previous->over(docs)), false, true};
        const qsizetype most = std::max<qsizetype>(16, std::max(before.size(), docs.size()) / wholeBuildDivisor);
        if (const auto places = keptPlaces(before, docs, named, most)) {
            const auto& [kept, moved, inPlace] = *places;
            if (moved == 0 && inPlace)
                return {std::make_shared<const WikilinkTargetIndex>(previous->over(docs)), false, true};
            if (auto brought = updated(docs, *previous, kept))
                return {std::make_shared<const WikilinkTargetIndex>(*std::move(brought)), false, false};
        }
    }
    return {std::make_shared<const WikilinkTargetIndex>(docs), true, false};
}

WikilinkTargetIndex::Hashes WikilinkTargetIndex::targetHashes(const QString& target)
{
    const KeyHashes h = targetKeyHashes(target);
    return {{h[0]}, {h[1]}, {h[2]}};
}

WikilinkTargetIndex::KeyHashes WikilinkTargetIndex::targetKeyHashes(const QString& target)
{
    return {hashOf(composed(target)), hashOf(pathKey(target)), hashOf(GraphID::normalize(target))};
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
    return resolveKeys(target, nullptr);
}

std::optional<qsizetype> WikilinkTargetIndex::resolve(const QString& target, KeyHashes& hashes) const
{
    return resolveKeys(target, &hashes);
}

std::optional<qsizetype> WikilinkTargetIndex::resolveKeys(const QString& target, KeyHashes* hashes) const
{
    // Each key is made once, for its lookups and its hash; without `hashes`, only as far as the rules go.
    const QString title = composed(target);
    QString folded, normalized;
    if (hashes) {
        normalized = GraphID::normalize(target);
        *hashes = {hashOf(title), foldedHashOf(title), hashOf(normalized)};
    }
    if (target.isEmpty())
        return std::nullopt;
    if (const auto at = find(m_byTitle, Key::title, title, hashes ? (*hashes)[0] : hashOf(title)))
        return at;
    folded = title.toCaseFolded();
    const quint32 foldedHash = hashes ? (*hashes)[1] : hashOf(folded);
    for (const auto& [table, kind] :
        {std::pair {&m_byPath, Key::path}, std::pair {&m_byAlias, Key::alias}, std::pair {&m_byStem, Key::stem}})
        if (const auto at = find(*table, kind, folded, foldedHash))
            return at;
    if (!hashes)
        normalized = GraphID::normalize(target);
    if (normalized.isEmpty())
        return std::nullopt;
    return find(m_byNormalizedTitle, Key::normalizedTitle, normalized, hashes ? (*hashes)[2] : hashOf(normalized));
}

} // namespace tollvane
