#include "window/mainmodel/CopilotContext.h"
#include "vault/browser/BrowserLibrary.h"

#include <QFileInfo>

namespace tollvane {

CopilotNoteIndex CopilotNoteIndex::build(const VaultDocs& docs, const std::optional<QString>& root)
{
    CopilotNoteIndex out;
    if (!root)
        return out;
    QHash<QString, int> nameCounts;
    QHash<QString, QString> nameToPath;
    for (const VaultDoc& doc : docs) {
        const auto relative = BrowserLibrary::relativePath(doc.path, *root);
        if (!relative)
            continue;
        const QString rel = relative->trimmed();
        if (!out.idByPath.contains(rel))
            out.idByPath.insert(rel, doc.path);
        const QString name = QFileInfo(rel.section(QLatin1Char('/'), -1)).completeBaseName();
        ++nameCounts[name];
        nameToPath.insert(name, rel);
    }
    for (auto it = nameCounts.cbegin(); it != nameCounts.cend(); ++it)
        if (it.value() == 1)
            out.pathByUniqueName.insert(it.key(), nameToPath.value(it.key()));
    return out;
}

std::optional<QString> CopilotNoteIndex::uniqueNote(const QString& name) const
{
    const QString n = name.trimmed();
    if (n.isEmpty() || !pathByUniqueName.contains(n))
        return std::nullopt;
    return pathByUniqueName.value(n);
}

std::optional<CopilotPageContext> CopilotWindowContext::pageContext(const std::optional<VaultDoc>& selected,
    const std::optional<QString>& vaultRoot, const WindowNav::Nav& nav, const NoteBody& loadedBody)
{
    using Case = WindowNav::Case;
    if (!selected || !vaultRoot || !(nav.kind == Case::all || nav.kind == Case::folder))
        return std::nullopt;
    const QString relative = BrowserLibrary::relativePath(selected->path, *vaultRoot).value_or(QString()).trimmed();
    const QString name = selected->title.trimmed();
    if (relative.isEmpty() || name.isEmpty())
        return std::nullopt;
    const QString body = loadedBody.origin == selected->path ? loadedBody.text : selected->bodyText;
    return CopilotPageContext{relative, name, body};
}

const CopilotNoteIndex& CopilotNoteRouter::index(
    const VaultDocs& docs, qint64 generation, const std::optional<QString>& root)
{
    const std::pair<qint64, std::optional<QString>> key{generation, root};
    if (!m_key || *m_key != key) {
        m_index = CopilotNoteIndex::build(docs, root);
        m_key = key;
        ++m_builds;
    }
    return m_index;
}

} // namespace tollvane
