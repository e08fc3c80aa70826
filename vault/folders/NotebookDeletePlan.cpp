#include "vault/folders/NotebookDeletePlan.h"
#include "vault/folders/FolderText.h"

namespace tollvane {

const QSet<QString>& NotebookDeletePlan::protectedNames()
{
    static const QSet<QString> names {QStringLiteral("dictations"), QStringLiteral("meetings"),
        QStringLiteral("journal"), QStringLiteral("inbox"), QStringLiteral("attachments")};
    return names;
}

NotebookDeletePlan NotebookDeletePlan::plan(
    const QString& folder, bool isCustomNotebook, int noteCount, const QSet<QString>& builtins)
{
    for (const QString& name : builtins)
        if (FolderText::caseInsensitiveMatch(name, folder))
            return {Case::refused, {}, 0};
    return {Case::confirm, folder, noteCount};
}

} // namespace tollvane
