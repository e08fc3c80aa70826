#include "vault/folders/FolderNameRule.h"
#include "vault/folders/CustomNotebook.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/LibraryString.h"
#include "vault/folders/NotebookDeletePlan.h"
#include "vault/folders/NotebookPath.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

namespace {

const QString& phoneNotesKey()
{
    static const QString key = FolderText::nameKey(QStringLiteral("Phone Notes"));
    return key;
}

} // namespace

const QSet<QString>& FolderNameRule::builtInNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> out = CustomNotebook::reservedNames();
        out.unite(NotebookDeletePlan::protectedNames());
        out.insert(QStringLiteral("manual"));
        return out;
    }();
    return names;
}

FolderNameRule::Checked FolderNameRule::check(const QString& name, const std::optional<QString>& parent,
    const QStringList& siblings, const std::optional<QString>& currentName)
{
    using C = FolderNameRefusal::Case;
    const QString trimmed = FolderText::trimWhite(name);
    if (trimmed.isEmpty())
        return Checked::failure(FolderNameRefusal::of(C::empty));
    if (const std::optional<FolderSegmentProblem> problem = CustomNotebook::segmentProblem(trimmed)) {
        switch (*problem) {
        case FolderSegmentProblem::illegal:
            return Checked::failure(FolderNameRefusal::of(C::illegal));
        case FolderSegmentProblem::leadingDot:
            return Checked::failure(FolderNameRefusal::of(C::leadingDot));
        case FolderSegmentProblem::tooLong:
            return Checked::failure(FolderNameRefusal::of(C::tooLong));
        }
    }
    const QString key = FolderText::nameKey(trimmed);
    const std::optional<QString> inside = parent && !parent->isEmpty() ? parent : std::nullopt;
    if (builtInNames().contains(key))
        return Checked::failure(FolderNameRefusal::of(C::reserved, trimmed));
    if (inside) {
        if (FolderText::components(*inside).size() >= NotebookPath::maxDepth)
            return Checked::failure(FolderNameRefusal::of(C::tooDeep));
        if (!NotebookPath::canHostChildren(*inside))
            return Checked::failure(FolderNameRefusal::of(C::parentCannotHost));
    } else if (key == phoneNotesKey()) {
        return Checked::failure(FolderNameRefusal::of(C::reserved, trimmed));
    }
    if (currentName && FolderText::nameKey(*currentName) == key)
        return Checked::ok(trimmed);
    for (const QString& sibling : siblings)
        if (FolderText::nameKey(sibling) == key)
            return Checked::failure(FolderNameRefusal::of(C::exists));
    return Checked::ok(trimmed);
}

std::optional<QString> FolderNameRule::message(const FolderNameRefusal& refusal)
{
    using C = FolderNameRefusal::Case;
    switch (refusal.kind) {
    case C::empty:
        return std::nullopt;
    case C::reserved:
        return L10n::format(libraryString("library.folder_name.reserved",
                                "\u201C%@\u201D is a built-in folder name. Pick another name."),
            {refusal.name});
    case C::illegal:
        return libraryString(
            "library.folder_name.illegal", "Folder names can't use / \\ : * ? \" < > | or control characters.");
    case C::leadingDot:
        return libraryString("library.folder_name.leading_dot", "Folder names can't start with a dot.");
    case C::tooLong:
        return libraryString("library.folder_name.too_long", "Folder names can have 40 characters at most.");
    case C::tooDeep:
        return libraryString("library.folder_name.too_deep", "Folders can nest 8 levels deep at most.");
    case C::parentCannotHost:
        return libraryString("library.folder_name.parent_cannot_host", "This folder can't hold subfolders.");
    case C::exists:
        return libraryString("library.folder_name.exists", "A folder with this name already exists.");
    }
    return std::nullopt;
}

QStringList FolderNameSiblings::leaves(const std::optional<QString>& parent, const QStringList& identities)
{
    const bool topLevel = !parent || parent->isEmpty();
    const QString parentKey = topLevel ? QString() : FolderText::nameKey(*parent);
    QStringList out;
    for (const QString& identity : identities) {
        QStringList parts = FolderText::components(identity);
        bool directlyThere = false;
        if (topLevel) {
            directlyThere = parts.size() < 2;
        } else if (parts.size() >= 2) {
            parts.removeLast();
            directlyThere = FolderText::nameKey(parts.join(u'/')) == parentKey;
            parts = FolderText::components(identity);
        }
        if (directlyThere)
            out.append(parts.isEmpty() ? identity : parts.last());
    }
    return out;
}

QStringList FolderNameSiblings::onDisk(const std::optional<QString>& vaultRoot, const std::optional<QString>& parent)
{
    if (!vaultRoot)
        return {};
    QString folder = *vaultRoot;
    if (parent && !parent->isEmpty())
        folder += u'/' + *parent;
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList out;
    for (const QFileInfo& info :
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted))
        out.append(info.fileName());
    return out;
}

FolderCreateAndMove::Decision FolderCreateAndMove::plan(const QString& name, const QStringList& topLevelFolders)
{
    const QString trimmed = FolderText::trimWhite(name);
    if (!trimmed.isEmpty() && !CustomNotebook::segmentProblem(trimmed)) {
        const QString key = FolderText::nameKey(trimmed);
        for (const QString& folder : topLevelFolders)
            if (FolderText::nameKey(folder) == key)
                return {Decision::Case::moveInto, folder, {}};
    }
    const FolderNameRule::Checked checked = FolderNameRule::check(name, std::nullopt, topLevelFolders, std::nullopt);
    if (checked)
        return {Decision::Case::create, checked.value(), {}};
    return {Decision::Case::refused, {}, checked.error()};
}

} // namespace tollvane
