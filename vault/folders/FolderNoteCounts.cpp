#include "vault/folders/FolderNoteCounts.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/NotebookPath.h"

namespace tollvane {

namespace {

bool isDictated(const VaultDoc& doc)
{
    return doc.origin && FolderText::caseInsensitiveMatch(*doc.origin, QStringLiteral("dictation"));
}

} // namespace

bool FolderNoteCounts::isDictationFolder(const QString& identity)
{
    return FolderText::caseInsensitiveMatch(NotebookPath::topLevelSegment(identity), QStringLiteral("dictations"));
}

QHash<QString, int> FolderNoteCounts::compute(const VaultDocs& docs)
{
    QHash<QString, int> out;
    for (const VaultDoc& doc : docs) {
        if (isDictated(doc) && !isDictationFolder(doc.folder))
            continue;
        ++out[doc.folder.toLower()];
    }
    return out;
}

int FolderNoteCounts::allNotesCount(const VaultDocs& docs)
{
    int count = 0;
    for (const VaultDoc& doc : docs)
        if (!isDictated(doc) && !isDictationFolder(doc.folder))
            ++count;
    return count;
}

int FolderNoteCounts::totalCount(const QString& folder, const VaultDocs& docs)
{
    int count = 0;
    for (const VaultDoc& doc : docs)
        if (FolderText::caseInsensitiveMatch(doc.folder, folder))
            ++count;
    return count;
}

} // namespace tollvane
