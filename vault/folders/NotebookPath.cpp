#include "vault/folders/NotebookPath.h"
#include "vault/folders/CustomNotebook.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/LibraryString.h"
#include "vault/folders/NotebookDeletePlan.h"

namespace tollvane {

namespace {

bool inIgnoringCase(const QSet<QString>& names, const QString& name)
{
    for (const QString& n : names)
        if (FolderText::caseInsensitiveMatch(n, name))
            return true;
    return false;
}

} // namespace

const QSet<QString>& NotebookPath::systemContentFolders()
{
    static const QSet<QString> names {
        QStringLiteral("dictations"), QStringLiteral("meetings"), QStringLiteral("journal")};
    return names;
}

NotebookPath::Parsed NotebookPath::parse(const QString& path, bool validatingLeaf)
{
    const QStringList segments = FolderText::components(path);
    if (segments.isEmpty())
        return Parsed::failure(NotebookPathRejection::invalidName);
    if (segments.size() > maxDepth)
        return Parsed::failure(NotebookPathRejection::tooDeep);
    if (segments.size() >= 2 && !canHostChildren(segments.first()))
        return Parsed::failure(isSystemFolderName(segments.first()) ? NotebookPathRejection::parentCannotHost
                                                                    : NotebookPathRejection::invalidName);
    NotebookPath out;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i == 0 && segments.size() >= 2) {
            const QString lower = segments[0].toLower();
            bool content = false;
            for (const QString& folder : systemContentFolders())
                if (FolderText::caseInsensitiveMatch(folder, segments[0]))
                    content = true;
            if (content) {
                out.segments.append(lower);
                continue;
            }
        }
        const QString trimmed = FolderText::trimWhite(segments[i]);
        if (trimmed.isEmpty())
            return Parsed::failure(NotebookPathRejection::invalidName);
        const std::optional<FolderSegmentProblem> problem = CustomNotebook::segmentProblem(trimmed);
        const bool strict = validatingLeaf && i == segments.size() - 1;
        if (problem && (strict || *problem != FolderSegmentProblem::tooLong))
            return Parsed::failure(NotebookPathRejection::invalidName);
        if (CustomNotebook::reservedNames().contains(FolderText::nameKey(trimmed)))
            return Parsed::failure(NotebookPathRejection::invalidName);
        out.segments.append(trimmed);
    }
    return Parsed::ok(out);
}

NotebookPath::Parsed NotebookPath::make(const std::optional<QString>& parent, const QString& name)
{
    if (!parent || parent->isEmpty())
        return parse(name, true);
    return parse(*parent + u'/' + name, true);
}

bool NotebookPath::canHostChildren(const QString& identity)
{
    const QStringList segments = FolderText::components(identity);
    if (segments.isEmpty() || segments.size() >= maxDepth)
        return false;
    if (segments.size() == 1) {
        if (inIgnoringCase(systemContentFolders(), segments[0]))
            return true;
        const std::optional<QString> name = CustomNotebook::normalizedExisting(segments[0]);
        if (!name)
            return false;
        if (inIgnoringCase(NotebookDeletePlan::protectedNames(), *name)
            || FolderText::caseInsensitiveMatch(*name, QStringLiteral("manual")))
            return false;
        return true;
    }
    return parse(identity, false).isOk();
}

bool NotebookPath::isSystemFolderName(const QString& name)
{
    const QString key = FolderText::trimWhite(name).toLower();
    if (key.isEmpty())
        return false;
    return CustomNotebook::reservedNames().contains(key) || NotebookDeletePlan::protectedNames().contains(key)
        || key == QLatin1String("manual");
}

QString NotebookPath::topLevelSegment(const QString& identity)
{
    return FolderText::firstComponent(identity).toString();
}

bool NotebookPath::isWithin(const QString& identity, const QString& top)
{
    const QString a = topLevelSegment(identity);
    const QString b = topLevelSegment(top);
    return !a.isEmpty() && !b.isEmpty() && FolderText::caseInsensitiveMatch(a, b);
}

std::optional<QString> NotebookPath::parentIdentity(const QString& identity)
{
    QStringList segments = FolderText::components(identity);
    if (segments.size() < 2)
        return std::nullopt;
    segments.removeLast();
    return segments.join(u'/');
}

QStringList NotebookPath::ancestorIdentities(const QString& identity)
{
    const QStringList segments = FolderText::components(identity);
    QStringList out;
    for (qsizetype n = 1; n < segments.size(); ++n)
        out.append(segments.first(n).join(u'/'));
    return out;
}

QString NotebookPath::displayName(const QString& identity)
{
    const QStringList segments = FolderText::components(identity);
    return segments.isEmpty() ? identity : segments.last();
}

QString NotebookPath::message(NotebookPathRejection rejection)
{
    switch (rejection) {
    case NotebookPathRejection::invalidName:
        return libraryString("library.error.new_notebook_invalid_name",
            "That name doesn't work for a folder. Try letters, numbers, or spaces.");
    case NotebookPathRejection::tooDeep:
        return libraryString("library.folder_move.refused_too_deep", "Folders can only be nested one level deep.");
    case NotebookPathRejection::parentCannotHost:
        return libraryString("library.folder_move.refused_parent", "That folder can't hold other folders.");
    }
    return {};
}

} // namespace tollvane
