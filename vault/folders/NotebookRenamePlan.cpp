#include "vault/folders/NotebookRenamePlan.h"
#include "vault/folders/CustomNotebook.h"
#include "vault/folders/FolderText.h"

namespace tollvane {

NotebookRenamePlan NotebookRenamePlan::plan(
    const QString& from, const QString& to, const QStringList& existing, const QSet<QString>& builtins)
{
    const std::optional<QString> name = CustomNotebook::normalized(to);
    if (!name)
        return rejecting(NotebookRenameRejection::invalidName);
    for (const QString& builtin : builtins)
        if (FolderText::caseInsensitiveMatch(builtin, *name))
            return rejecting(NotebookRenameRejection::duplicate);
    QStringList segments = FolderText::components(from);
    QString target = *name;
    if (segments.size() >= 2) {
        segments.removeLast();
        target = segments.join(u'/') + u'/' + *name;
    }
    for (const QString& taken : existing)
        if (FolderText::caseInsensitiveMatch(taken, target))
            return rejecting(NotebookRenameRejection::duplicate);
    return renaming(from, target);
}

} // namespace tollvane
