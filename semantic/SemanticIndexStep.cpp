#include "semantic/SemanticIndexStep.h"

#include "graph/GraphBuilder.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "search/RetrievalIndex.h"
#include "semantic/SemanticIndexStore.h"
#include "vault/VaultContainment.h"

#include <QHash>
#include <QSet>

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

} // namespace

SemanticIndexHeader SemanticIndexStep::currentHeader()
{
    return {1, QStringLiteral("embeddinggemma-2"), QStringLiteral("Q4_K_XL"), 256, SemanticChunker::version, 1};
}

quint64 SemanticIndexStep::fingerprint(const QString& text)
{
    bool ok = false;
    const quint64 value = RetrievalHash::fnv1a64(text).toULongLong(&ok, 16);
    return ok ? value : 0;
}

QList<SemanticChunk> SemanticIndexStep::chunks(const VaultDoc& doc)
{
    const QStringList lines = SemanticChunker::lines(doc.bodyText());
    qsizetype heading = -1;
    for (qsizetype i = 0; i < lines.size() && heading < 0; ++i)
        if (trimmedHorizontally(lines[i]) == u"## Transcript")
            heading = i;
    if (heading < 0)
        return SemanticChunker::chunks(doc.bodyText(), chunkChars);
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
        if (!item.text.isEmpty() || item.doc < 0 || item.doc >= docs.size())
            continue;
        if (item.doc != cutFor) {
            cut = SemanticIndexStep::chunks(docs[item.doc]);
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
    const VaultDoc& note = docs.at(p.doc);
    return {{GraphBuilder::relativePath(note.path, vaultRoot), p.chunk, p.startLine, p.endLine, p.hash}, note.title,
        QString(), p.doc};
}

QList<SemanticEmbedItem> SemanticIndexJob::allItems() const
{
    QList<SemanticEmbedItem> out;
    out.reserve(itemCount());
    for (qsizetype i = 0; i < itemCount(); ++i)
        out.append(item(i));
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
    // Candidates per path in stored order, as places in the stored rows: a row is copied once, when it is kept. A
    // header that differs in any field reuses nothing.
    QHash<QString, QList<qsizetype>> pools;
    if (existing && existing->header == expected) {
        pools.reserve(notes.size());
        for (qsizetype i = 0; i < existing->rows.size(); ++i)
            pools[existing->rows[i].path].append(i);
    }
    plan.keptRows.reserve(existing ? existing->rows.size() : 0);
    QSet<QString> handled;
    handled.reserve(notes.size());
    for (const SemanticPlanNote& note : notes) {
        if (handled.contains(note.path))
            continue;
        handled.insert(note.path);
        const auto at = pools.find(note.path);
        QList<qsizetype>* pool = at == pools.end() ? nullptr : &*at;
        for (qsizetype j = 0; j < note.chunks.size(); ++j) {
            const SemanticPlanChunk& chunk = note.chunks[j];
            const auto found = !pool ? QList<qsizetype>::iterator()
                                     : std::find_if(pool->begin(), pool->end(),
                                         [&](qsizetype row) { return existing->rows[row].hash == chunk.hash; });
            if (!pool || found == pool->end()) {
                plan.toEmbed.append({note.path, int(j), chunk.startLine, chunk.endLine, chunk.hash});
                continue;
            }
            SemanticIndexRow row = existing->rows[*found];
            pool->erase(found);
            if (row.chunk != j || row.startLine != chunk.startLine || row.endLine != chunk.endLine)
                ++plan.movedRowCount;
            row.chunk = j;
            row.startLine = chunk.startLine;
            row.endLine = chunk.endLine;
            plan.keptRows.append(std::move(row));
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

void SemanticPlanMemo::startOver(const QString& vaultRoot, vaultcrypto::VaultLockState::Case lock)
{
    m_notes.clear();
    m_vaultRoot = vaultRoot;
    m_lock = lock;
    m_storedKnown = false;
    m_stored.reset();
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
    // Each note's position and chunk count; its chunk texts are cut again when they are embedded.
    struct Remembered {
        qsizetype doc = 0;
        qsizetype chunks = 0;
    };
    const VaultDocs indexable = vaultcrypto::VaultLockedNotes::indexable(docs);
    QHash<QString, Remembered> remembered;
    remembered.reserve(indexable.size());
    QList<SemanticPlanNote> notes;
    notes.reserve(indexable.size());
    if (memo && (memo->m_vaultRoot != vaultRoot || memo->m_lock != lockState.kind()))
        memo->startOver(vaultRoot, lockState.kind());
    QHash<QString, SemanticPlanMemo::Note> keptNotes;
    if (memo)
        keptNotes.reserve(indexable.size());
    qsizetype notesCut = 0;
    for (qsizetype i = 0; i < indexable.size(); ++i) {
        const VaultDoc& doc = indexable[i];
        const QString key = GraphBuilder::relativePath(doc.path, vaultRoot);
        if (remembered.contains(key))
            continue;
        SemanticPlanNote planNote {key, {}};
        const auto seen
            = memo ? memo->m_notes.constFind(key) : QHash<QString, SemanticPlanMemo::Note>::const_iterator();
        const bool known = memo && seen != memo->m_notes.constEnd() && seen->body.sharesBuffer(doc.body);
        // A note planned before from the same read of its file was inside then; only the others are looked up.
        if (containment && !known && !containment->contains(doc.path))
            continue;
        if (known) {
            planNote.chunks = seen->chunks;
        } else {
            const QList<SemanticChunk> cut = chunks(doc);
            planNote.chunks.reserve(cut.size());
            for (const SemanticChunk& chunk : cut)
                planNote.chunks.append({fingerprint(chunk.text), chunk.startLine, chunk.endLine});
            ++notesCut;
        }
        if (memo)
            keptNotes.insert(key, {doc.body, planNote.chunks});
        remembered.insert(key, {i, planNote.chunks.size()});
        notes.append(std::move(planNote));
    }
    if (memo) {
        memo->m_notes = std::move(keptNotes);
        memo->m_lastNotesCut = notesCut;
    }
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
    const SemanticIndexHeader header = currentHeader();
    SemanticIndexPlan plan = SemanticIndexPlan::make(existing, header, notes);
    SemanticIndexJob job {vaultRoot, header, std::move(plan.keptRows), plan.droppedRowCount, plan.movedRowCount, false};
    job.planned.reserve(plan.toEmbed.size());
    for (const SemanticChunkRef& ref : plan.toEmbed) {
        const auto note = remembered.constFind(ref.path);
        if (note == remembered.constEnd() || ref.chunk < 0 || ref.chunk >= note->chunks)
            continue;
        job.planned.append({note->doc, ref.chunk, ref.startLine, ref.endLine, ref.hash});
    }
    job.docs = indexable;
    job.isBackfill = job.itemCount() > backfillItems;
    return job;
}

} // namespace tollvane
