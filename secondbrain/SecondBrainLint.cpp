#include "secondbrain/SecondBrainLint.h"

#include "foundation/TextChars.h"
#include "secondbrain/SecondBrainCompile.h"

#include <QSet>

namespace tollvane {

namespace {

QString targetKey(const QString& target)
{
    return trimSpacesAndTabs(target).toLower();
}

struct IndexReferences {
    const QString& indexText;
    QSet<QString> targetKeys;
    bool references(const SecondBrainLint::Page& page) const
    {
        return (!page.path.isEmpty() && indexText.contains(page.path))
            || targetKeys.contains(SecondBrainLint::pageKey(page.path));
    }
};

IndexReferences indexReferences(const QString& indexText)
{
    IndexReferences refs {indexText, {}};
    for (const QString& target : SecondBrainLint::wikilinkTargets(indexText))
        refs.targetKeys.insert(targetKey(target));
    return refs;
}

QSet<QString> pageNames(const QList<SecondBrainLint::Page>& pages)
{
    QSet<QString> names;
    for (const auto& page : pages)
        names.insert(SecondBrainLint::pageKey(page.path));
    return names;
}

} // namespace

QString SecondBrainLint::pageKey(const QString& path)
{
    // The name a page is linked by is its title stem; pages come in their plain ".md" form.
    return trimSpacesAndTabs(SecondBrainCompilePlan::titleStem(path)).toLower();
}

QStringList SecondBrainLint::wikilinkTargets(const QString& text)
{
    QStringList targets;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(QLatin1String("[["), from);
        if (open < 0 || text.size() - (open + 2) < 2)
            break;
        const qsizetype close = text.indexOf(QLatin1String("]]"), open + 2);
        if (close < 0)
            break;
        QString inner = text.mid(open + 2, close - open - 2);
        if (const qsizetype bar = inner.indexOf(QLatin1Char('|')); bar >= 0)
            inner.truncate(bar);
        if (const qsizetype hash = inner.indexOf(QLatin1Char('#')); hash >= 0)
            inner.truncate(hash);
        inner = trimSpacesAndTabs(inner);
        if (!inner.isEmpty())
            targets << inner;
        from = close + 2;
    }
    return targets;
}

QList<SecondBrainLint::Finding> SecondBrainLint::brokenWikilinks(const QList<Page>& pages)
{
    const QSet<QString> names = pageNames(pages);
    QList<Finding> found;
    for (const Page& page : pages)
        for (const QString& target : wikilinkTargets(page.text))
            if (!names.contains(targetKey(target)))
                found.append({page.path, Reason::brokenWikilink, QStringLiteral("unresolved [[") + target + QStringLiteral("]]")});
    return found;
}

QList<SecondBrainLint::Finding> SecondBrainLint::orphans(const QList<Page>& pages, const QString& indexText)
{
    QSet<QString> inbound;
    for (const Page& page : pages) {
        const QString own = pageKey(page.path);
        for (const QString& target : wikilinkTargets(page.text))
            if (const QString key = targetKey(target); key != own)
                inbound.insert(key);
    }
    const IndexReferences refs = indexReferences(indexText);
    QList<Finding> found;
    for (const Page& page : pages)
        if (!inbound.contains(pageKey(page.path)) && !refs.references(page))
            found.append({page.path, Reason::orphanPage, QStringLiteral("no inbound links and not in index")});
    return found;
}

QList<SecondBrainLint::Finding> SecondBrainLint::indexDrift(const QList<Page>& pages, const QString& indexText)
{
    const QSet<QString> names = pageNames(pages);
    QList<Finding> found;
    for (const QString& target : wikilinkTargets(indexText))
        if (!names.contains(targetKey(target)))
            found.append({QString(), Reason::indexDanglingEntry,
                QStringLiteral("index references missing page [[") + target + QStringLiteral("]]")});
    const IndexReferences refs = indexReferences(indexText);
    for (const Page& page : pages)
        if (!refs.references(page))
            found.append({page.path, Reason::indexMissingPage, QStringLiteral("page missing from index")});
    return found;
}

QList<SecondBrainLint::Finding> SecondBrainLint::findings(const QList<Page>& pages, const QString& indexText)
{
    return brokenWikilinks(pages) + orphans(pages, indexText) + indexDrift(pages, indexText);
}

SecondBrainWikiHealth::Report SecondBrainWikiHealth::report(
    const QList<SecondBrainLint::Page>& pages, const QString& indexText)
{
    Report report;
    report.wikiPageCount = int(pages.size());
    report.hasLinted = true;
    for (const auto& finding : SecondBrainLint::findings(pages, indexText)) {
        switch (finding.reason) {
        case SecondBrainLint::Reason::brokenWikilink: ++report.brokenLinkCount; break;
        case SecondBrainLint::Reason::orphanPage: ++report.orphanCount; break;
        case SecondBrainLint::Reason::indexMissingPage:
        case SecondBrainLint::Reason::indexDanglingEntry: ++report.indexDriftCount; break;
        }
    }
    return report;
}

SecondBrainWikiHealth::Summary SecondBrainWikiHealth::summarize(const QStringList& relativePaths)
{
    Summary summary;
    for (const QString& path : relativePaths)
        if (path.startsWith(QLatin1String("second-brain/wiki/")) && path.section(QLatin1Char('/'), -1).endsWith(QLatin1String(".md")))
            ++summary.wikiPageCount;
    return summary;
}

QString SecondBrainLintLogLines::entry(const QString& date, const SecondBrainWikiHealth::Report& r)
{
    const int total = r.brokenLinkCount + r.orphanCount + r.indexDriftCount;
    if (total == 0)
        return QStringLiteral("- %1: [lint] clean, %2 wiki pages").arg(date).arg(r.wikiPageCount);
    return QStringLiteral("- %1: [lint] %2 findings (broken links %3, orphan pages %4, index drift %5)")
        .arg(date)
        .arg(total)
        .arg(r.brokenLinkCount)
        .arg(r.orphanCount)
        .arg(r.indexDriftCount);
}

QString SecondBrainLintPresentation::label(SecondBrainLint::Reason reason)
{
    switch (reason) {
    case SecondBrainLint::Reason::brokenWikilink: return QStringLiteral("Broken link");
    case SecondBrainLint::Reason::orphanPage: return QStringLiteral("Orphan page");
    case SecondBrainLint::Reason::indexMissingPage: return QStringLiteral("Missing from index");
    case SecondBrainLint::Reason::indexDanglingEntry: return QStringLiteral("Index drift");
    }
    return {};
}

QList<SecondBrainLintPresentation::Row> SecondBrainLintPresentation::rows(
    const QList<SecondBrainLint::Finding>& findings, int limit)
{
    QList<Row> rows;
    for (const auto& finding : findings) {
        if (rows.size() >= limit)
            break;
        rows.append({label(finding.reason), finding.page.isEmpty() ? QStringLiteral("(index)") : finding.page, finding.detail});
    }
    return rows;
}

} // namespace tollvane
