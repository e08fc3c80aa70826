#include "window/palette/PaletteIndex.h"

#include "vault/PaletteFold.h"
#include "vault/TextFold.h"
#include "vault/folders/FolderDisplayName.h"

#include <QSet>
#include <algorithm>

namespace tollvane {

QList<PaletteFolder> PaletteFolder::all(const VaultDocs& docs, const QMap<QString, int>& memo)
{
    QSet<QString> paths(memo.keyBegin(), memo.keyEnd());
    for (const VaultDoc& d : docs)
        paths.insert(d.folder.toLower());
    QStringList sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end());
    QList<PaletteFolder> out;
    out.reserve(sorted.size());
    for (const QString& p : sorted)
        out << PaletteFolder {p, FolderDisplayName::title(p), memo.value(p, 0)};
    return out;
}

PaletteIndex::PaletteIndex(
    VaultDocs notes, quint64 notesGeneration, QList<SourcedTask> tasks, QList<PaletteFolder> folders)
    : m_notes(std::move(notes))
    , m_notesGeneration(notesGeneration)
    , m_tasks(std::move(tasks))
    , m_folders(std::move(folders))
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
    bodies.reserve(m_notes.size());
    for (const VaultDoc& d : m_notes) {
        if (d.isLocked || d.isDamaged) {
            bodies << QByteArray();
            continue;
        }
        // ASCII is one byte per UTF-16 unit, so the first 50,000 bytes are plain ASCII exactly when the first
        // 50,000 units are; anything else has no bytes and is searched as a string.
        bodies << PaletteFold::asciiLowered(QByteArrayView(d.bodyUtf8).first(std::min(d.bodyUtf8.size(), kBodyBytes)));
    }
    m_bodies = std::move(bodies);
}

std::optional<ByteLists> PaletteIndex::bodies() const
{
    std::lock_guard lock(m_bodyLock);
    return m_bodies;
}

} // namespace tollvane
