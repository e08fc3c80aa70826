#include "semantic/SemanticIndexStep.h"

#include "graph/GraphBuilder.h"
#include "search/RetrievalIndex.h"
#include "semantic/SemanticIndexStore.h"
#include "vault/VaultContainment.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <vector>

namespace tollvane {

namespace {

bool isHorizontalWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(const QString& line)
{
    qsizetype a = 0, b = line.size();
    while (a < b && isHorizontalWhitespace(line.at(a)))
        ++a;
    while (b > a && isHorizontalWhitespace(line.at(b - 1)))
        --b;
    return line.mid(a, b - a);
}

// The stored rows a plan may reuse, by path: each path's rows in stored order, linked through `next`, and which of
// them a chunk has taken. A header that differs in any field gives none.
struct StoredPools {
    StoredPools(const SemanticIndex* existing, const SemanticIndexHeader& expected)
        : rows(existing && existing->header == expected ? &existing->rows : nullptr)
    {
        if (!rows)
            return;
        next.assign(std::size_t(rows->size()), -1);
        taken.assign(std::size_t(rows->size()), false);
        heads.reserve(rows->size());
        for (qsizetype i = rows->size() - 1; i >= 0; --i) {
            auto at = heads.find(rows->at(i).path);
            if (at == heads.end()) {
                heads.insert(rows->at(i).path, i);
            } else {
                next[std::size_t(i)] = *at;
                *at = i;
            }
        }
    }
    qsizetype headOf(const QString& path) const
    {
        if (!rows)
            return -1;
        const auto at = heads.constFind(path);
        return at == heads.constEnd() ? -1 : *at;
    }
    // The first row from `head` on, not taken yet, whose hash is `hash`, now taken; -1 when none.
    qsizetype take(qsizetype head, quint64 hash)
    {
        for (qsizetype row = head; row >= 0; row = next[std::size_t(row)]) {
            if (!taken[std::size_t(row)] && rows->at(row).hash == hash) {
                taken[std::size_t(row)] = true;
                return row;
            }
        }
        return -1;
    }

    const QList<SemanticIndexRow>* rows;
    QHash<QString, qsizetype> heads;
    std::vector<qsizetype> next;
    std::vector<bool> taken;
};

// A stored row kept for chunk `j`: its path, hash and vector stay, its number and lines are the chunk's.
void keepRow(const SemanticIndexRow& stored, qsizetype j, const SemanticPlanChunk& chunk, QList<SemanticIndexRow>& kept,
    int& moved)
{
    SemanticIndexRow row = stored;
    if (row.chunk != j || row.startLine != chunk.startLine || row.endLine != chunk.endLine)
        ++moved;
    row.chunk = j;
    row.startLine = chunk.startLine;
    row.endLine = chunk.endLine;
    kept.append(std::move(row));
}

} // namespace

SemanticIndexHeader SemanticIndexStep::currentHeader()
{
    return {1, QStringLiteral("embeddinggemma-2"), QStringLiteral("Q4_K_XL"), 256, SemanticChunker::version, 1};
}

quint64 SemanticIndexStep::fingerprint(const QString& text)
{
    // The bytes are encoded on the way, not into a copy, and the number is kept rather than written in hexadecimal
    // and read back: a plan fingerprints every chunk of the vault. A text with a lone surrogate goes through the
    // encoder the digest uses, which replaces it.
    quint64 hash = 0xcbf29ce484222325ull;
    const auto feed = [&hash](unsigned byte) {
        hash ^= quint8(byte);
        hash *= 0x100000001b3ull;
    };
    const QChar* units = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i].unicode();
        if (c < 0x80) {
            feed(c);
        } else if (c < 0x800) {
            feed(0xC0 | (c >> 6));
            feed(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            feed(0xE0 | (c >> 12));
            feed(0x80 | ((c >> 6) & 0x3F));
            feed(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && units[i + 1].isLowSurrogate()) {
            const char32_t u = QChar::surrogateToUcs4(c, units[++i].unicode());
            feed(0xF0 | (u >> 18));
            feed(0x80 | ((u >> 12) & 0x3F));
            feed(0x80 | ((u >> 6) & 0x3F));
            feed(0x80 | (u & 0x3F));
        } else {
            bool ok = false;
            const quint64 value = RetrievalHash::fnv1a64(text).toULongLong(&ok, 16);
            return ok ? value : 0;
        }
    }
    return hash;
}

QList<SemanticChunk> SemanticIndexStep::chunks(const VaultDoc& doc)
{
    return chunksOfBody(doc.bodyText());
}

QList<SemanticChunk> SemanticIndexStep::chunksOfBody(const QString& body)
{
    // Only a body that holds the heading's text can have it; the others are not split into lines for the search.
    if (!body.contains(QLatin1String("## Transcript")))
        return SemanticChunker::chunks(body, chunkChars);
    const QStringList lines = SemanticChunker::lines(body);
    qsizetype heading = -1;
    for (qsizetype i = 0; i < lines.size() && heading < 0; ++i)
        if (trimmedHorizontally(lines[i]) == u"## Transcript")
            heading = i;
    if (heading < 0)
        return SemanticChunker::chunks(body, chunkChars);
    qsizetype next = heading + 1;
    while (next < lines.size() && !lines[next].startsWith(QLatin1String("## ")))
        ++next;
    // The transcript's own heading belongs to no section.
    QList<SemanticChunk> out = SemanticChunker::chunks(lines.mid(0, heading).join(QLatin1Char('\n')), chunkChars);
    out += SemanticChunker::shifted(SemanticChunker::transcriptChunks(
                                        lines.mid(heading + 1, next - heading - 1).join(QLatin1Char('\n')), chunkChars),
        int(heading + 1));
    if (next < lines.size())
        out += SemanticChunker::shifted(
            SemanticChunker::chunks(lines.mid(next).join(QLatin1Char('\n')), chunkChars), int(next));
    return out;
}

QList<SemanticEmbedItem> SemanticIndexJob::withTexts(QList<SemanticEmbedItem> items) const
{
    qsizetype cutFor = -1;
    QList<SemanticChunk> cut;
    for (SemanticEmbedItem& item : items) {
        if (!item.text.isEmpty() || item.doc < 0 || item.doc >= sources.size())
            continue;
        if (item.doc != cutFor) {
            cut = SemanticIndexStep::chunksOfBody(sources[item.doc].body.text());
            cutFor = item.doc;
        }
        if (item.ref.chunk >= 0 && item.ref.chunk < cut.size())
            item.text = cut[item.ref.chunk].text;
    }
    return items;
}

SemanticEmbedItem SemanticIndexJob::item(qsizetype i) const
{
    if (i >= planned.size())
        return items.at(i - planned.size());
    const Planned& p = planned.at(i);
    const Source& note = sources.at(p.doc);
    return {{GraphBuilder::relativePath(note.path, vaultRoot), p.chunk, p.startLine, p.endLine, p.hash}, note.title, QString(),
        p.doc};
}

QList<SemanticEmbedItem> SemanticIndexJob::allItems() const
{
    QList<SemanticEmbedItem> out;
    out.reserve(itemCount());
    for (qsizetype i = 0; i < itemCount(); ++i) {
        if (i >= planned.size()) {
            out.append(items.at(i - planned.size()));
            continue;
        }
        const Planned& p = planned.at(i);
        const Source& note = sources.at(p.doc);
        out.append({{GraphBuilder::relativePath(note.path, vaultRoot), p.chunk, p.startLine, p.endLine, p.hash}, note.title, QString(), p.doc});
    }
    return out;
}

QString SemanticIndexJob::text(const SemanticEmbedItem& item) const
{
    return withTexts({item}).first().text;
}

SemanticIndexPlan SemanticIndexPlan::make(const std::optional<SemanticIndex>& existing,
    const SemanticIndexHeader& expected, const QList<SemanticPlanNote>& notes)
{
    return make(existing ? &*existing : nullptr, expected, notes);
}

SemanticIndexPlan SemanticIndexPlan::make(
    const SemanticIndex* existing, const SemanticIndexHeader& expected, const QList<SemanticPlanNote>& notes)
{
    SemanticIndexPlan plan;
    StoredPools pools(existing, expected);
    plan.keptRows.reserve(existing ? existing->rows.size() : 0);
    QSet<QString> handled;
    handled.reserve(notes.size());
    for (const SemanticPlanNote& note : notes) {
        if (handled.contains(note.path))
            continue;
        handled.insert(note.path);
        const qsizetype head = pools.headOf(note.path);
        for (qsizetype j = 0; j < note.chunks.size(); ++j) {
            const SemanticPlanChunk& chunk = note.chunks[j];
            const qsizetype row = pools.take(head, chunk.hash);
            if (row < 0)
                plan.toEmbed.append({note.path, int(j), chunk.startLine, chunk.endLine, chunk.hash});
            else
                keepRow(existing->rows[row], j, chunk, plan.keptRows, plan.movedRowCount);
        }
    }
    plan.droppedRowCount = int((existing ? existing->rows.size() : 0) - plan.keptRows.size());
    return plan;
}

void SemanticPlanMemo::stored(
    std::shared_ptr<const SemanticIndex> index, const QString& vaultRoot, vaultcrypto::VaultLockState::Case lock)
{
    if (m_vaultRoot != vaultRoot || m_lock != lock)
        startOver(vaultRoot, lock);
    m_stored = std::move(index);
    m_storedKnown = true;
}

namespace {

// The memo's lists live as long as the process: grown by a quarter rather than doubled, they keep less room to
// spare (a few notes or chunks past a large vault's count doubled a list).
template<typename T> void growByAQuarter(std::vector<T>& list)
{
    if (list.size() == list.capacity() && list.size() >= 1024)
        list.reserve(list.size() + list.size() / 4);
}

} // namespace

bool SemanticPlanMemo::storedHoldsNoRow(const QString& vaultRoot, const vaultcrypto::VaultLockState& state)
{
    if (m_vaultRoot != vaultRoot || m_lock != state.kind())
        startOver(vaultRoot, state.kind());
    if (!m_storedKnown) {
        std::optional<SemanticIndex> loaded = SemanticIndexStore::load(vaultRoot, state);
        m_stored = loaded ? std::make_shared<const SemanticIndex>(std::move(*loaded)) : nullptr;
        m_storedKnown = true;
        ++m_storedReads;
    }
    return !m_stored || m_stored->rows.isEmpty();
}

void SemanticPlanMemo::forgetNotes()
{
    m_index = {};
    m_indexed = 0;
    m_slots = {};
    m_free = {};
    m_order = {};
    m_chunks = {};
    m_lastNotesCut = 0;
}

void SemanticPlanMemo::startOver(const QString& vaultRoot, vaultcrypto::VaultLockState::Case lock)
{
    forgetNotes();
    m_vaultRoot = vaultRoot;
    m_lock = lock;
    m_storedKnown = false;
    m_stored.reset();
}

qint32 SemanticPlanMemo::find(const QString& path, qsizetype& cursor) const
{
    if (cursor < qsizetype(m_order.size())) {
        const qint32 slot = m_order[std::size_t(cursor)];
        if (m_slots[std::size_t(slot)].isPath(path)) {
            ++cursor;
            return slot;
        }
    }
    if (m_index.empty())
        return -1;
    const qint32 slot = m_index[std::size_t(indexAt(path))];
    if (slot < 0)
        return -1;
    cursor = m_slots[std::size_t(slot)].orderAt + 1;
    return slot;
}

qsizetype SemanticPlanMemo::indexAt(const QString& path) const
{
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t at = qHash(QStringView(path)) & mask;; at = (at + 1) & mask) {
        const qint32 slot = m_index[at];
        if (slot < 0 || m_slots[std::size_t(slot)].path == path)
            return qsizetype(at);
    }
}

void SemanticPlanMemo::unindex(qsizetype at)
{
    // Linear probing: the entries after the emptied place that could stand there move back, so no lookup stops short.
    const std::size_t mask = m_index.size() - 1;
    std::size_t hole = std::size_t(at);
    m_index[hole] = -1;
    --m_indexed;
    for (std::size_t next = (hole + 1) & mask; m_index[next] >= 0; next = (next + 1) & mask) {
        const std::size_t home = qHash(QStringView(m_slots[std::size_t(m_index[next])].path)) & mask;
        // Stays unless its home lies cyclically at or before the hole, seen from the entry's place.
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            m_index[hole] = m_index[next];
            m_index[next] = -1;
            hole = next;
        }
    }
}

qint32 SemanticPlanMemo::add(const QString& path)
{
    qint32 slot = 0;
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        slot = qint32(m_slots.size());
        growByAQuarter(m_slots);
        m_slots.emplace_back();
    }
    Note& note = m_slots[std::size_t(slot)];
    note = {};
    note.path = path;
    // At most half full.
    if (std::size_t(m_indexed + 1) * 2 > m_index.size()) {
        std::vector<qint32> was
            = std::exchange(m_index, std::vector<qint32>(std::max<std::size_t>(64, m_index.size() * 2), -1));
        for (const qint32 s : was)
            if (s >= 0)
                m_index[std::size_t(indexAt(m_slots[std::size_t(s)].path))] = s;
    }
    m_index[std::size_t(indexAt(path))] = slot;
    ++m_indexed;
    return slot;
}

void SemanticPlanMemo::keepOnly(quint32 plan, std::vector<qint32> order, qsizetype live)
{
    // Every entry the plan before kept is in its order: those this one did not keep are among them.
    for (const qint32 slot : m_order) {
        Note& note = m_slots[std::size_t(slot)];
        if (note.path.isNull() || note.plannedIn == plan)
            continue;
        unindex(indexAt(note.path));
        note = {};
        m_free.push_back(slot);
    }
    m_order = std::move(order);
    for (std::size_t i = 0; i < m_order.size(); ++i)
        m_slots[std::size_t(m_order[i])].orderAt = qint32(i);
    // A changed note's chunks go to the end of the list and its old ones stay behind until they are most of it.
    if (qsizetype(m_chunks.size()) <= 2 * live + 4096)
        return;
    std::vector<SemanticPlanChunk> kept;
    kept.reserve(std::size_t(live));
    for (const qint32 slot : m_order) {
        Note& note = m_slots[std::size_t(slot)];
        const qsizetype first = qsizetype(kept.size());
        kept.insert(kept.end(), m_chunks.begin() + note.first, m_chunks.begin() + note.first + note.count);
        note.first = qint32(first);
    }
    m_chunks = std::move(kept);
}

std::optional<SemanticIndexJob> SemanticIndexStep::plan(const VaultDocs& docs, const QString& vaultRoot,
    const vaultcrypto::VaultLockState& lockState, bool enabled, const LoadExisting& loadExisting,
    SemanticPlanMemo* memo, const VaultContainment* containment)
{
    if (!enabled || lockState.kind() == vaultcrypto::VaultLockState::Case::locked) {
        // What the notes were before a lock is not planned from after it.
        if (memo && lockState.kind() == vaultcrypto::VaultLockState::Case::locked)
            memo->startOver(memo->m_vaultRoot, lockState.kind());
        return std::nullopt;
    }
    if (memo && (memo->m_vaultRoot != vaultRoot || memo->m_lock != lockState.kind()))
        memo->startOver(vaultRoot, lockState.kind());
    // Each note planned: its key, its place in `docs` and the span of its chunks in `chunks`, which are the memo's
    // when there is one. A note's texts are cut again when they are embedded.
    struct Note {
        QString key;
        qsizetype doc = 0;
        qsizetype first = 0;
        qsizetype count = 0;
    };
    QList<Note> notes;
    notes.reserve(docs.size());
    std::vector<SemanticPlanChunk> cutHere;
    std::vector<SemanticPlanChunk>& chunks = memo ? memo->m_chunks : cutHere;
    // A note's key is taken once: the first note of a key wins. A key cut below the root names one path, so with a
    // memo the path's entry, planned in this pass already, tells it again; the keys are gathered only without a memo
    // or once a note outside the root (keyed by its file name) or an unclean path is met.
    const GraphBuilder::RelativePaths keyOf(vaultRoot);
    QSet<QString> handled;
    bool gathering = false;
    const quint32 pass = memo ? ++memo->m_plans : 0;
    qsizetype notesCut = 0;
    qsizetype cursor = 0;
    std::vector<qint32> order;
    if (memo)
        order.reserve(std::size_t(docs.size()));
    qsizetype liveChunks = 0;
    for (qsizetype i = 0; i < docs.size(); ++i) {
        const VaultDoc& doc = docs[i];
        // A sealed or damaged note has no text to index (as VaultLockedNotes::indexable() leaves it out).
        if (doc.isLocked || doc.isDamaged)
            continue;
        qint32 slot = memo ? memo->find(doc.path, cursor) : -1;
        SemanticPlanMemo::Note* seen = slot >= 0 ? &memo->m_slots[std::size_t(slot)] : nullptr;
        // The key of a path the memo cut before reads the path's own characters, which outlive the plan.
        bool cut = seen && seen->keyAt >= 0;
        QString key = cut ? QString::fromRawData(doc.path.constData() + seen->keyAt, doc.path.size() - seen->keyAt)
                          : keyOf(doc.path, &cut);
        const bool byEntry = memo && cut && !gathering;
        if (!byEntry && !gathering) {
            gathering = true;
            handled.reserve(docs.size());
            for (const Note& n : std::as_const(notes))
                handled.insert(n.key);
        }
        if (gathering && handled.contains(key))
            continue;
        if (byEntry && seen && seen->plannedIn == pass)
            continue;
        const bool known = seen && seen->body.sharesBuffer(doc.body);
        // A note planned before from the same read of its file was inside then; only the others are looked up.
        if (containment && !known && !containment->contains(doc.path))
            continue;
        if (gathering)
            handled.insert(key);
        const qsizetype keySize = key.size();
        Note note {std::move(key), i, 0, 0};
        if (known) {
            note.first = seen->first;
            note.count = seen->count;
        } else {
            note.first = qsizetype(chunks.size());
            for (const SemanticChunk& chunk : chunksOfBody(doc.bodyText())) {
                if (memo)
                    growByAQuarter(chunks);
                chunks.push_back({fingerprint(chunk.text), chunk.startLine, chunk.endLine});
            }
            note.count = qsizetype(chunks.size()) - note.first;
            ++notesCut;
            if (memo) {
                if (slot < 0)
                    slot = memo->add(doc.path);
                seen = &memo->m_slots[std::size_t(slot)];
                seen->body = doc.body;
                seen->first = qint32(note.first);
                seen->count = qint32(note.count);
                seen->keyAt = cut ? qint32(doc.path.size() - keySize) : -1;
            }
        }
        if (seen) {
            seen->plannedIn = pass;
            liveChunks += seen->count;
            order.push_back(slot);
        }
        notes.append(std::move(note));
    }
    handled = {};
    if (memo)
        memo->m_lastNotesCut = notesCut;
    const auto load = [&] {
        return loadExisting ? loadExisting(vaultRoot, lockState) : SemanticIndexStore::load(vaultRoot, lockState);
    };
    std::optional<SemanticIndex> read;
    const SemanticIndex* existing = nullptr;
    if (memo) {
        if (!memo->m_storedKnown) {
            std::optional<SemanticIndex> loaded = load();
            memo->m_stored = loaded ? std::make_shared<const SemanticIndex>(std::move(*loaded)) : nullptr;
            memo->m_storedKnown = true;
            ++memo->m_storedReads;
        }
        existing = memo->m_stored.get();
    } else {
        read = load();
        existing = read ? &*read : nullptr;
    }
    SemanticIndexJob job;
    job.vaultRoot = vaultRoot;
    job.header = currentHeader();
    StoredPools pools(existing, job.header);
    job.keptRows.reserve(existing ? existing->rows.size() : 0);
    for (const Note& note : notes) {
        const qsizetype head = pools.headOf(note.key);
        qsizetype source = -1;
        for (qsizetype j = 0; j < note.count; ++j) {
            const SemanticPlanChunk& chunk = chunks[std::size_t(note.first + j)];
            const qsizetype row = pools.take(head, chunk.hash);
            if (row >= 0) {
                keepRow(existing->rows[row], j, chunk, job.keptRows, job.movedRowCount);
                continue;
            }
            if (source < 0) {
                const VaultDoc& doc = docs[note.doc];
                source = job.sources.size();
                job.sources.append({doc.path, doc.title, doc.body});
            }
            job.planned.append({source, int(j), chunk.startLine, chunk.endLine, chunk.hash});
        }
    }
    job.droppedRowCount = int((existing ? existing->rows.size() : 0) - job.keptRows.size());
    job.isBackfill = job.itemCount() > backfillItems;
    if (memo)
        memo->keepOnly(pass, std::move(order), liveChunks);
    return job;
}

} // namespace tollvane
