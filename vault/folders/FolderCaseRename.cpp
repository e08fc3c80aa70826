#include "vault/folders/FolderCaseRename.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/NotebookPath.h"

namespace tollvane {

QList<FolderCaseRename::Step> FolderCaseRename::steps(
    const QString& from, const QString& to, const std::function<bool(const QString&)>& isTaken)
{
    if (to == from)
        return {};
    if (FolderText::nameKey(from) != FolderText::nameKey(to))
        return {{from, to}};
    const std::optional<QString> parent = NotebookPath::parentIdentity(from);
    const auto beside = [&](const QString& name) { return parent ? *parent + u'/' + name : name; };
    QString temporary = beside(QStringLiteral("Renaming"));
    for (int n = 2; isTaken && isTaken(temporary); ++n)
        temporary = beside(QStringLiteral("Renaming %1").arg(n));
    return {{from, temporary}, {temporary, to}};
}

bool FolderCaseRename::perform(
    const QList<Step>& steps, const std::function<bool(const QString& from, const QString& to)>& move)
{
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (move(steps[i].from, steps[i].to))
            continue;
        for (qsizetype back = i - 1; back >= 0; --back)
            move(steps[back].to, steps[back].from);
        return false;
    }
    return true;
}

} // namespace tollvane
