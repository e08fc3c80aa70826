#include "window/palette/PaletteIndex.h"

#include "window/palette/PaletteRanking.h"

#include "vault/PaletteFold.h"
#include "vault/TextFold.h"
#include "vault/folders/FolderDisplayName.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace tollvane {

QList<PaletteFolder> PaletteFolder::all(const VaultDocs& docs, const QMap<QString, int>& memo)
{
    // Each path with the letters a note wrote it in (a memo key no note has, as it is), for the places below.
    QHash<QString, QString> paths;
    for (const VaultDoc& d : docs) {
        QString lower = d.folder.toLower();
        if (!paths.contains(lower))
            paths.insert(std::move(lower), d.folder);
    }
    for (auto it = memo.keyBegin(); it != memo.keyEnd(); ++it) {
        if (!paths.contains(*it))
            paths.insert(*it, *it);
    }
    QStringList sorted = paths.keys();
    std::sort(sorted.begin(), sorted.end());
    QList<PaletteFolder> out;
    out.reserve(sorted.size());
    QHash<QString, int> named;
    for (const QString& p : sorted) {
        out << PaletteFolder {p, FolderDisplayName::title(p), memo.value(p, 0), {}};
        ++named[out.back().name.toCaseFolded()];
    }
    for (PaletteFolder& f : out) {
        if (named.value(f.name.toCaseFolded()) < 2)
            continue;
        // Each folder above it under its own shown name, as a note's meta line shows its folder.
        QStringList crumb;
        const QStringList parts = paths.value(f.path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            crumb << FolderDisplayName::title(parts[i]);
        f.place = crumb.join(QStringLiteral(" / "));
    }
    return out;
}

PaletteIndex::PaletteIndex(
    VaultDocs notes, quint64 notesGeneration, QList<SourcedTask> tasks, QList<PaletteFolder> folders)
    : m_notes(std::move(notes))
    , m_notesGeneration(notesGeneration)
    , m_tasks(std::move(tasks))
    , m_folders(std::move(folders))
{
    auto hay = std::make_shared<Haystacks>();
    qsizetype bytes = 0;
    for (const VaultDoc& d : m_notes)
        bytes += d.paletteFold.all().size() + 1;
    hay->bytes.reserve(bytes);
    for (qsizetype i = 0; i < m_notes.size(); ++i) {
        const QByteArray& all = m_notes[i].paletteFold.all();
        if (all.isEmpty()) {
            hay->without.push_back(i);
            continue;
        }
        if (!hay->bytes.isEmpty())
            hay->bytes.append('\0');
        hay->start.push_back(hay->bytes.size());
        hay->note.push_back(i);
        hay->bytes.append(all);
    }
    m_haystacks = std::move(hay);
    foldLists();
}

PaletteIndex::PaletteIndex(const PaletteIndex& notesPart, QList<SourcedTask> tasks, QList<PaletteFolder> folders)
    : m_notes(notesPart.m_notes)
    , m_notesGeneration(notesPart.m_notesGeneration)
    , m_tasks(std::move(tasks))
    , m_folders(std::move(folders))
    , m_haystacks(notesPart.m_haystacks)
{
    foldLists();
}

std::shared_ptr<PaletteIndex> PaletteIndex::withLists(QList<SourcedTask> tasks, QList<PaletteFolder> folders) const
{
    return std::shared_ptr<PaletteIndex>(new PaletteIndex(*this, std::move(tasks), std::move(folders)));
}

void PaletteIndex::foldLists()
{
    const auto lower = [](const QString& text, ByteLists& bytes, QStringList& folded) {
        bytes << PaletteFold::asciiLowered(text);
        folded << (bytes.back() ? QString() : TextFold::foldedOnly(text));
    };
    m_taskText.reserve(m_tasks.size());
    m_taskFolded.reserve(m_tasks.size());
    for (const SourcedTask& t : m_tasks)
        lower(t.text, m_taskText, m_taskFolded);
    m_folderName.reserve(m_folders.size());
    m_folderFolded.reserve(m_folders.size());
    for (const PaletteFolder& f : m_folders)
        lower(f.name, m_folderName, m_folderFolded);
}

std::vector<qsizetype> PaletteIndex::mayHold(QByteArrayView word) const
{
    const Haystacks& hay = *m_haystacks;
    std::vector<qsizetype> held;
    const char* base = hay.bytes.constData();
    const qsizetype size = hay.bytes.size();
    qsizetype from = 0;
    while (!word.isEmpty() && from < size) {
        const void* found = ::memmem(base + from, size_t(size - from), word.data(), size_t(word.size()));
        if (!found)
            break;
        const qsizetype at = static_cast<const char*>(found) - base;
        // The haystack it lies in; a query word holds no 0x00, so it never runs into the next one.
        const auto next = std::upper_bound(hay.start.begin(), hay.start.end(), at);
        held.push_back(hay.note[size_t(next - hay.start.begin()) - 1]);
        from = next == hay.start.end() ? size : *next;
    }
    std::vector<qsizetype> out;
    out.reserve(held.size() + hay.without.size());
    std::merge(held.begin(), held.end(), hay.without.begin(), hay.without.end(), std::back_inserter(out));
    return out;
}

bool PaletteIndex::coversNotes(const VaultDocs& notes, quint64 generation) const
{
    return generation == m_notesGeneration && notes.size() == m_notes.size();
}

void PaletteIndex::ensureBodies()
{
    std::lock_guard lock(m_bodyLock);
    if (m_bodies)
        return;
    ByteLists bodies;
    ByteLists folded;
    bodies.reserve(m_notes.size());
    folded.reserve(m_notes.size());
    QByteArray unpacked;
    for (const VaultDoc& d : m_notes) {
        if (d.isLocked || d.isDamaged) {
            bodies << QByteArray();
            folded << std::nullopt;
            continue;
        }
        // ASCII is one byte per UTF-16 unit, so the first 50,000 bytes are plain ASCII exactly when the first
        // 50,000 units are; anything else has no bytes and is searched as a string, or through its folded head.
        bodies << PaletteFold::asciiLowered(d.body.head(kBodyBytes, unpacked));
        folded << (bodies.back() ? std::nullopt : std::optional<QByteArray>(foldedHead(d)));
    }
    m_bodies = std::move(bodies);
    m_foldedBodies = std::move(folded);
}

QByteArray PaletteIndex::foldedHead(const VaultDoc& doc)
{
    // Characters fold one by one, so the ASCII between other characters is only lowered and each run of the
    // others folds apart: the same text as folding the whole head, at the cost of its few runs.
    const QString head = PaletteRanking::scannedBodyOf(doc, int(kBodyBytes));
    QByteArray out;
    out.reserve(head.size());
    for (qsizetype i = 0; i < head.size();) {
        const char16_t u = head[i].unicode();
        if (u < 0x80) {
            out.append(char(u >= u'A' && u <= u'Z' ? u + 32 : u));
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < head.size() && head[j].unicode() >= 0x80)
            ++j;
        out.append(TextFold::foldedOnly(head.mid(i, j - i)).toUtf8());
        i = j;
    }
    out.squeeze();
    return out;
}

std::optional<ByteLists> PaletteIndex::foldedBodies() const
{
    std::lock_guard lock(m_bodyLock);
    return m_foldedBodies;
}

std::optional<ByteLists> PaletteIndex::bodies() const
{
    std::lock_guard lock(m_bodyLock);
    return m_bodies;
}

} // namespace tollvane
