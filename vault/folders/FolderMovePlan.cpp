#include "vault/folders/FolderMovePlan.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/NotebookPath.h"

namespace tollvane {

namespace {

bool isSelfOrInside(const QString& identity, const QString& source)
{
    const QString l = identity.toLower();
    const QString s = source.toLower();
    return l == s || l.startsWith(s + u'/');
}

} // namespace

FolderMovePlan FolderMovePlan::plan(
    const QString& source, const std::optional<QString>& destinationParent, const QStringList& existing)
{
    const QString from = FolderText::trimWhite(source);
    if (from.isEmpty())
        return {Case::emptySource, {}, {}};
    const qsizetype sourceDepth = FolderText::components(from).size();
    if (sourceDepth < 2 && NotebookPath::isSystemFolderName(from))
        return {Case::protectedFolder, {}, {}};
    const QString leaf = NotebookPath::displayName(from);

    const QString parent = destinationParent ? FolderText::trimWhite(*destinationParent) : QString();
    QString to = leaf;
    if (!parent.isEmpty()) {
        to = parent + u'/' + leaf;
        if (isSelfOrInside(parent, from))
            return {Case::cycle, {}, {}};
    }
    if (FolderText::caseInsensitiveMatch(to, from))
        return {Case::unchanged, {}, {}};
    if (!parent.isEmpty() && !NotebookPath::canHostChildren(parent))
        return {Case::parentCannotHost, {}, {}};

    qsizetype deepestBelow = 0;
    const QString prefix = from.toLower() + u'/';
    for (const QString& identity : existing)
        if (identity.toLower().startsWith(prefix))
            deepestBelow = std::max(deepestBelow, FolderText::components(identity).size() - sourceDepth);
    if (FolderText::components(to).size() + deepestBelow >= 9)
        return {Case::tooDeep, {}, {}};

    for (const QString& identity : existing)
        if (FolderText::caseInsensitiveMatch(identity, to) && !isSelfOrInside(identity, from))
            return {Case::collision, {}, {}};
    return {Case::move, from, to};
}

FolderReparentRegistration FolderReparentRegistration::decide(
    const QString& from, const QString& to, const QStringList& registeredNames)
{
    for (const QString& name : registeredNames)
        if (FolderText::caseInsensitiveMatch(name, from))
            return {Case::renameRegistered, from, to};
    if (FolderText::components(to).size() >= 2)
        return {Case::registerNew, {}, to};
    return {Case::none, {}, {}};
}

} // namespace tollvane
