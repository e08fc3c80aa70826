#include "vault/folders/ProjectMap.h"
#include "vault/VaultTaskFold.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/NotebookPath.h"

#include <QCollator>

namespace tollvane {

ProjectMap::Result ProjectMap::build(const QString& project, const VaultDocs& notes)
{
    Result out;
    for (const VaultDoc& doc : notes) {
        if (NotebookPath::isWithin(doc.folder, QStringLiteral("projects")))
            continue;
        if (!doc.project.isEmpty() && FolderText::caseInsensitiveMatch(doc.project, project))
            out.notes.append(doc);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(out.notes.begin(), out.notes.end(),
        [&](const VaultDoc& a, const VaultDoc& b) { return collator.compare(a.title, b.title) < 0; });
    for (const VaultDoc& doc : out.notes)
        out.tasks.append(VaultLibrary::foldTasks(
            doc.bodyText(), doc.title, doc.folder, doc.path, false, VaultLibrary::sharedDateDetector())
                             .open);
    return out;
}

} // namespace tollvane
