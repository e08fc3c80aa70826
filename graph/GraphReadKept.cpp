#include "graph/GraphReadKept.h"

#include "platform/files/AtomicFile.h"
#include "vault/VaultRootFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <iterator>

namespace tollvane {

namespace {

const QByteArray& magic()
{
    static const QByteArray bytes = QByteArrayLiteral("tollvane graph read 1\n");
    return bytes;
}

constexpr qsizetype signatureBytes = 32;
constexpr qsizetype digestBytes = 16;

QByteArray header(const QByteArray& signature, quint32 noteCount)
{
    QByteArray out = magic();
    char count[4];
    qToLittleEndian(noteCount, count);
    out.append(count, 4);
    out.append(signature.leftJustified(signatureBytes, '\0', true));
    return out;
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putText(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    put32(out, quint32(utf8.size()));
    out.append(utf8);
}

QByteArray digest(QByteArrayView payload)
{
    return QCryptographicHash::hash(payload, QCryptographicHash::Md5).left(digestBytes);
}

// Reads a piece's fields in order; `ok` turns false at the first that runs past its end.
struct Reader {
    QByteArrayView bytes;
    qsizetype at = 0;
    bool ok = true;
    quint32 u32()
    {
        if (!ok || bytes.size() - at < 4)
            return ok = false, 0;
        const quint32 v = qFromLittleEndian<quint32>(bytes.data() + at);
        at += 4;
        return v;
    }
    quint8 u8()
    {
        if (!ok || bytes.size() - at < 1)
            return ok = false, 0;
        return quint8(bytes[at++]);
    }
    QString text()
    {
        const quint32 size = u32();
        if (!ok || bytes.size() - at < qsizetype(size))
            return ok = false, QString();
        const QString out = QString::fromUtf8(bytes.sliced(at, size));
        at += size;
        return out;
    }
};

// The pieces of one file in order, onto `kept`, up to the first that is torn, fails its check or does not follow on.
void readPieces(QFile& file, const QByteArray& signature, quint32 noteCount, GraphReadKept::Kept& kept,
    const std::function<bool()>& cancelled)
{
    const QByteArray wanted = header(signature, noteCount);
    if (file.read(wanted.size()) != wanted)
        return;
    kept.bytes = wanted.size();
    const QByteArray all = file.readAll();
    qsizetype at = 0;
    std::vector<GraphReadKept::Entity> entities;
    std::vector<GraphReadKept::Edge> edges;
    while (all.size() - at >= 4 + digestBytes && !(cancelled && cancelled())) {
        const quint32 size = qFromLittleEndian<quint32>(all.constData() + at);
        if (all.size() - at - 4 - digestBytes < qsizetype(size))
            break;
        const QByteArrayView payload(all.constData() + at + 4 + digestBytes, size);
        if (digest(payload) != QByteArrayView(all.constData() + at + 4, digestBytes))
            break;
        Reader r {payload};
        const quint32 from = r.u32(), to = r.u32();
        if (!r.ok || from != kept.notes || to < from || to > noteCount)
            break;
        entities.clear();
        edges.clear();
        const quint32 entityCount = r.u32();
        for (quint32 i = 0; r.ok && i < entityCount; ++i) {
            GraphReadKept::Entity e;
            e.kind = r.u8();
            e.firstNote = r.u32();
            e.id = r.text();
            e.name = r.text();
            entities.push_back(std::move(e));
        }
        const quint32 edgeCount = r.u32();
        for (quint32 i = 0; r.ok && i < edgeCount; ++i) {
            GraphReadKept::Edge e;
            e.source = r.u32();
            e.relation = r.u8();
            e.target = r.u32();
            edges.push_back(e);
        }
        const quint32 knownEntities = quint32(kept.entities.size() + entities.size());
        const bool sound = r.ok && r.at == payload.size()
            && std::all_of(edges.begin(), edges.end(), [&](const GraphReadKept::Edge& e) {
                   const bool toEntity = e.target & GraphReadKept::entityBit;
                   const quint32 target = e.target & ~GraphReadKept::entityBit;
                   return e.source >= from && e.source < to && e.relation < GraphReadKept::relationCount
                       && (toEntity ? target < knownEntities : target < noteCount);
               })
            && std::all_of(entities.begin(), entities.end(), [&](const GraphReadKept::Entity& e) {
                   return e.firstNote >= from && e.firstNote < to && e.kind < GraphReadKept::kindCount;
               });
        if (!sound)
            break;
        std::move(entities.begin(), entities.end(), std::back_inserter(kept.entities));
        kept.edges.insert(kept.edges.end(), edges.begin(), edges.end());
        kept.notes = to;
        at += 4 + digestBytes + qsizetype(size);
        kept.bytes = wanted.size() + at;
    }
}

} // namespace

QString GraphReadKept::path(const QString& vaultRoot)
{
    return QDir(vaultRoot).filePath(QStringLiteral(".tollvane/graph-read"));
}

void GraphReadKept::drop(const QString& vaultRoot)
{
    const QString file = path(vaultRoot);
    QFile::remove(file);
    AtomicFile::dropPart(file);
}

GraphReadKept::Kept GraphReadKept::read(
    const QString& vaultRoot, const QByteArray& signature, quint32 noteCount, const std::function<bool()>& cancelled)
{
    const QString file = path(vaultRoot);
    for (const QString& candidate : {file, AtomicFile::partPath(file)}) {
        QFile f(candidate);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        Kept kept;
        readPieces(f, signature, noteCount, kept, cancelled);
        if (candidate == file) {
            // A whole file of other notes (or a damaged one) says nothing of the part.
            if (kept.notes == noteCount && kept.bytes == f.size()) {
                kept.whole = true;
                return kept;
            }
            continue;
        }
        if (kept.bytes == 0)
            return {};
        return kept;
    }
    return {};
}

GraphReadKept::Writer::Writer(std::function<bool(QByteArrayView)> sink, quint32 from)
    : m_sink(std::move(sink))
    , m_from(from)
    , m_to(from)
{
}

void GraphReadKept::Writer::entity(const Entity& entity)
{
    m_entities.append(char(entity.kind));
    put32(m_entities, entity.firstNote);
    putText(m_entities, entity.id);
    putText(m_entities, entity.name);
    ++m_entityCount;
}

void GraphReadKept::Writer::edge(const Edge& edge)
{
    put32(m_edges, edge.source);
    m_edges.append(char(edge.relation));
    put32(m_edges, edge.target);
    ++m_edgeCount;
}

bool GraphReadKept::Writer::notesRead(quint32 upTo)
{
    m_to = upTo;
    if (m_entities.size() + m_edges.size() >= pieceBytes)
        return flush();
    return !m_failed;
}

bool GraphReadKept::Writer::flush()
{
    if (m_failed || m_to == m_from)
        return !m_failed;
    QByteArray payload;
    payload.reserve(16 + m_entities.size() + m_edges.size());
    put32(payload, m_from);
    put32(payload, m_to);
    put32(payload, m_entityCount);
    payload.append(m_entities);
    put32(payload, m_edgeCount);
    payload.append(m_edges);
    QByteArray piece;
    piece.reserve(4 + digestBytes + payload.size());
    put32(piece, quint32(payload.size()));
    piece.append(digest(payload));
    piece.append(payload);
    m_failed = !m_sink(piece);
    m_from = m_to;
    m_entities.clear();
    m_edges.clear();
    m_entityCount = m_edgeCount = 0;
    return !m_failed;
}

bool GraphReadKept::write(const QString& vaultRoot, const QByteArray& signature, quint32 noteCount, const Kept& kept,
    const std::function<bool(Writer&)>& readNotes)
{
    const QString file = path(vaultRoot);
    if (!VaultRootFolder::make(vaultRoot, QDir(vaultRoot).filePath(QStringLiteral(".tollvane"))))
        return false;
    const auto written = AtomicFile::writeResumable(
        file, kept.bytes, [&](const AtomicFile::Sink& sink, const AtomicFile::Sync&) {
            if (kept.bytes == 0 && !sink(header(signature, noteCount)))
                return false;
            Writer writer(sink, kept.notes);
            const bool all = readNotes(writer);
            // What was read before a cut is kept too.
            return writer.flush() && all;
        });
    return bool(written);
}

} // namespace tollvane
