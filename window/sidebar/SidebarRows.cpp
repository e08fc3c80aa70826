#include "window/sidebar/SidebarRows.h"

#include "vault/folders/FolderBrowserTree.h"
#include "vault/folders/NotebookPath.h"
#include "window/notechrome/LibraryCopy.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace tollvane {

QList<SidebarGrouping::NotebookRow> SidebarVisibleRows::compute(const QList<SidebarGrouping::NotebookRow>& rows,
    const QSet<QString>& expanded, const QSet<QString>& selectedAncestors)
{
    QSet<QString> open;
    for (const QString& id : expanded)
        open.insert(id.toLower());
    for (const QString& id : selectedAncestors)
        open.insert(id.toLower());
    QList<SidebarGrouping::NotebookRow> out;
    for (const auto& row : rows) {
        if (row.depth <= 0) {
            out.append(row);
            continue;
        }
        const QStringList ancestors = NotebookPath::ancestorIdentities(row.identity);
        const qsizetype from = std::max<qsizetype>(0, ancestors.size() - row.depth);
        bool shown = true;
        for (qsizetype i = from; i < ancestors.size() && shown; ++i)
            shown = open.contains(ancestors[i].toLower());
        if (shown)
            out.append(row);
    }
    return out;
}

bool isPlainFolderIdentity(const QString& identity)
{
    if (identity.isEmpty() || identity.startsWith(u'/') || identity.startsWith(u'\\') || identity.contains(u'\0'))
        return false;
    for (const QString& part : identity.split(u'/'))
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    return true;
}

SidebarRootDropTarget::Decision SidebarRootDropTarget::decide(
    const QString& payload, const QStringList& existingTopLevel, const QStringList& knownFolders)
{
    const FolderRowDropPayload parsed = FolderRowDropPayload::parse(payload);
    if (parsed.kind != FolderRowDropPayload::Case::folder)
        return {};
    const QString identity = parsed.value.trimmed();
    if (!isPlainFolderIdentity(identity))
        return {};
    QString bare = identity;
    while (bare.endsWith(u'/'))
        bare.chop(1);
    const bool known = std::any_of(knownFolders.begin(), knownFolders.end(),
        [&](const QString& f) { return f.compare(bare, Qt::CaseInsensitive) == 0; });
    if (!known)
        return {};
    if (!identity.contains(u'/'))
        return {Decision::Case::alreadyTopLevel, {}};
    const QStringList parts = identity.split(u'/', Qt::SkipEmptyParts);
    const QString leaf = parts.isEmpty() ? QString() : parts.last();
    for (const QString& top : existingTopLevel)
        if (top.compare(leaf, Qt::CaseInsensitive) == 0)
            return {Decision::Case::nameConflict, {}};
    return {Decision::Case::moveToRoot, identity};
}

QStringList SidebarRootDropTarget::topLevel(const QStringList& folders, const QStringList& customNotebooks)
{
    QStringList out;
    for (const QString& f : folders + customNotebooks)
        if (!f.contains(u'/') && !out.contains(f))
            out.append(f);
    return out;
}

QList<SidebarRowActions::Action> SidebarRowActions::potential(bool hasMoreMenu, bool canHostChildren)
{
    if (!hasMoreMenu)
        return {};
    if (canHostChildren)
        return {Action::newSubfolder, Action::more};
    return {Action::more};
}

double SidebarFolderRegionLayout::boundedHeight(double available, double fixedBlock, double footer, double content)
{
    return std::max(minimumHeight, std::min(available - fixedBlock - footer, content));
}

SidebarAccountRow SidebarAccountRow::make(bool isSignedIn, const std::optional<QString>& email)
{
    if (!isSignedIn)
        return {false, LibraryCopy::text("library.sidebar.account_sign_in", "Sign in"), QString()};
    QString label = email.value_or(QString()).trimmed();
    if (label.isEmpty())
        label = LibraryCopy::text("library.sidebar.account_fallback", "Account");
    // One user-perceived character: a letter with its combining marks, or a whole emoji.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, label);
    const qsizetype end = graphemes.toNextBoundary();
    return {true, label, label.left(end > 0 ? end : 1).toUpper()};
}

} // namespace tollvane
