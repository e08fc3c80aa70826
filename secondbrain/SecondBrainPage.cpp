#include "secondbrain/SecondBrainPage.h"

#include "cleanup/CleanupHealth.h"
#include "cleanup/CleanupPrefs.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "search/SearchFold.h"
#include "secondbrain/SecondBrainTree.h"

#include <algorithm>

namespace tollvane {

namespace {

const QString kInboxPrefix = QStringLiteral("second-brain/inbox/");

QString pageLastComponent(const QString& path)
{
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? path : pieces.last();
}

QStringList pageFilesUnder(const QString& folder, const QStringList& paths)
{
    const QString prefix = folder + QLatin1Char('/');
    QStringList kept;
    for (const QString& p : paths)
        if (p.startsWith(prefix))
            kept << p;
    std::stable_sort(kept.begin(), kept.end(),
        [](const QString& a, const QString& b) { return pageLastComponent(a).toLower() < pageLastComponent(b).toLower(); });
    return kept;
}

} // namespace

QString secondBrainRootPrefix(const QString& rootPath)
{
    return rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');
}

std::optional<QString> secondBrainRelativePath(const QString& absolutePath, const QString& rootPrefix)
{
    if (!absolutePath.startsWith(rootPrefix))
        return std::nullopt;
    QString relative = absolutePath.mid(rootPrefix.size());
    const QString sealed = QLatin1Char('.') + QLatin1String(vaultcrypto::VaultNoteFile::sealedExtension);
    if (relative.toLower().endsWith(sealed)) {
        relative.chop(sealed.size());
        relative += QLatin1Char('.') + QLatin1String(vaultcrypto::VaultNoteFile::plaintextExtension);
    }
    return relative;
}

// --- memo

SecondBrainPageMemo::Values SecondBrainPageMemo::Values::build(const VaultDocs& docs, const std::optional<QString>& rootPath)
{
    if (!rootPath)
        return empty();
    Values v;
    const QString prefix = secondBrainRootPrefix(*rootPath);
    bool haveIndex = false;
    bool haveLog = false;
    for (const VaultDoc& doc : docs) {
        const std::optional<QString> relative = secondBrainRelativePath(doc.path, prefix);
        if (!relative)
            continue;
        v.relativePaths << *relative;
        if (relative->startsWith(SecondBrainPaths::wikiPrefix) && relative->endsWith(QLatin1String(".md")))
            v.wikiPages.append({*relative, doc.bodyText()});
        if (!haveIndex && *relative == SecondBrainPaths::index) {
            v.indexText = doc.bodyText();
            haveIndex = true;
        }
        if (!haveLog && *relative == SecondBrainPaths::log) {
            v.logText = doc.bodyText();
            haveLog = true;
        }
    }
    for (const QString& p : v.relativePaths)
        if (p.startsWith(kInboxPrefix) && !p.mid(kInboxPrefix.size()).contains(QLatin1Char('/')))
            v.inboxFilenames << p.mid(kInboxPrefix.size());
    if (v.wikiPages.isEmpty()) {
        v.health = {};
    } else {
        v.health.linted = true;
        v.health.report = SecondBrainWikiHealth::report(v.wikiPages, v.indexText);
    }
    v.lintFindings = SecondBrainLint::brokenWikilinks(v.wikiPages) + SecondBrainLint::orphans(v.wikiPages, v.indexText)
        + SecondBrainLint::indexDrift(v.wikiPages, v.indexText);
    return v;
}

const SecondBrainPageMemo::Values& SecondBrainPageMemo::Values::empty()
{
    static const Values values = [] {
        Values v;
        v.lintFindings = SecondBrainLint::brokenWikilinks({}) + SecondBrainLint::orphans({}, QString())
            + SecondBrainLint::indexDrift({}, QString());
        return v;
    }();
    return values;
}

const SecondBrainPageMemo::Values& SecondBrainPageMemo::values(
    qint64 generation, const std::optional<QString>& rootPath, const std::function<VaultDocs()>& docs)
{
    const Key key {generation, rootPath};
    if (valuesKey == key && cachedValues)
        return *cachedValues;
    cachedValues = Values::build(docs ? docs() : VaultDocs(), rootPath);
    ++builds;
    valuesKey = key;
    return *cachedValues;
}

bool SecondBrainPageMemo::isScaffolded(
    qint64 generation, const std::optional<QString>& root, const std::function<bool(const QString&)>& check)
{
    const Key key {generation, root};
    if (scaffoldKey == key)
        return cachedScaffolded;
    bool answer = false;
    if (root) {
        answer = check(*root);
        ++scaffoldChecks;
    }
    scaffoldKey = key;
    cachedScaffolded = answer;
    return answer;
}

// --- pages tree

const QStringList& SecondBrainPagesTree::roots()
{
    static const QStringList list {QStringLiteral("second-brain/wiki/concepts"), QStringLiteral("second-brain/wiki/entities"),
        QStringLiteral("second-brain/wiki/sources"), QStringLiteral("second-brain/wiki/synthesis"),
        QStringLiteral("second-brain/inbox")};
    return list;
}

QSet<QString> SecondBrainPagesTree::defaultExpanded(const QStringList& relativePaths)
{
    QSet<QString> out;
    for (const QString& root : roots())
        if (pageFilesUnder(root, relativePaths).size() <= 20)
            out.insert(root);
    return out;
}

QList<SecondBrainPagesTree::Row> SecondBrainPagesTree::rows(
    const QStringList& relativePaths, const QSet<QString>& expanded, const QString& query)
{
    QList<Row> out;
    const QString trimmed = query.trimmed();
    const auto noteRow = [](const QString& path) { return Row {pageLastComponent(path), path, 1, false, false, std::nullopt}; };
    if (trimmed.isEmpty()) {
        for (const QString& root : roots()) {
            const QStringList files = pageFilesUnder(root, relativePaths);
            const bool open = expanded.contains(root);
            out << Row {pageLastComponent(root), root, 0, true, open, int(files.size())};
            if (open)
                for (const QString& f : files)
                    out << noteRow(f);
        }
        return out;
    }
    const QString folded = SearchFold::fold(trimmed);
    for (const QString& root : roots()) {
        const QStringList files = pageFilesUnder(root, relativePaths);
        const bool folderMatches = SearchFold::fold(pageLastComponent(root)).contains(folded);
        QStringList matching;
        for (const QString& f : files)
            if (SearchFold::fold(pageLastComponent(f)).contains(folded))
                matching << f;
        if (!folderMatches && matching.isEmpty())
            continue;
        const QStringList shown = matching.isEmpty() ? files : matching;
        out << Row {pageLastComponent(root), root, 0, true, true, int(shown.size())};
        for (const QString& f : shown)
            out << noteRow(f);
    }
    return out;
}

QString SecondBrainPagesTree::displayName(const QString& name)
{
    for (const QLatin1String ending : {QLatin1String(".mdlock"), QLatin1String(".md")})
        if (name.endsWith(ending))
            return name.chopped(ending.size());
    return name;
}

// --- graph filter

VaultGraph SecondBrainGraphFilter::apply(const VaultGraph& graph, const QString& wikiPrefix)
{
    QSet<QString> kept;
    for (const GraphNode& n : graph.nodes)
        if (n.sourceFile.text().startsWith(wikiPrefix))
            kept.insert(n.id);
    VaultGraph out;
    for (const GraphEdge& e : graph.edges)
        if (kept.contains(e.source))
            out.edges << e;
    for (const GraphEdge& e : out.edges)
        kept.insert(e.target);
    for (const GraphNode& n : graph.nodes)
        if (kept.contains(n.id))
            out.nodes << n;
    return out;
}

// --- stats

SecondBrainDashboardStats::Stats SecondBrainDashboardStats::compute(
    const SecondBrainPageMemo::Values& values, const std::optional<VaultGraph>& graph)
{
    Stats s;
    s.wikiPages = SecondBrainWikiHealth::summarize(values.relativePaths).wikiPageCount;
    const QSet<QString> compiled = SecondBrainLog::compiledSourceIDs(values.logText);
    s.sourcesCompiled = int(compiled.size());
    s.inboxQueued = int(SecondBrainInbox::plan(values.inboxFilenames, compiled).size());
    if (graph)
        s.links = int(SecondBrainGraphFilter::apply(*graph, SecondBrainPaths::wikiPrefix).edges.size());
    s.orphanPages = values.health.linted ? values.health.report.orphanCount : 0;
    return s;
}

// --- gate and pill

SecondBrainMaintainerGate::Decision SecondBrainMaintainerGate::decide(
    bool useClaude, bool localOnlyAI, const QString& cleanupProvider)
{
    if (!useClaude)
        return {true, QString()};
    return {false, localOnlyAI ? QStringLiteral("builtin") : cleanupProvider};
}

SecondBrainMaintainerGate::Decision SecondBrainMaintainerGate::current()
{
    return decide(CleanupPrefs::useClaude(), CleanupPrefs::localOnlyAI(), CleanupPrefs::cleanupProvider());
}

QString SecondBrainStatusPill::providerDisplayName(const QString& provider)
{
    // The names the AI model pane and the health banner give the providers; an id no provider has shows as it is.
    const CleanupHealth::Provider known = CleanupHealth::selected(true, provider);
    if (known == CleanupHealth::Provider::claude && provider != QLatin1String("claude"))
        return provider;
    return CleanupHealthCopy::providerLabel(known);
}

// --- inbox and activity

std::optional<SecondBrainCompileFailure> SecondBrainInboxFailures::failure(SecondBrainMaintainer::CompileOutcome::Case outcome)
{
    using C = SecondBrainMaintainer::CompileOutcome::Case;
    switch (outcome) {
    case C::parseFailed:
        return SecondBrainCompileFailure::responseUnparsable;
    case C::writeFailed:
    case C::writeRefusedLocked:
        return SecondBrainCompileFailure::writeFailed;
    case C::providerUnavailable:
        return SecondBrainCompileFailure::providerUnavailable;
    case C::refusedOutsideVault:
        return SecondBrainCompileFailure::outsideVault;
    case C::skippedAlreadyCompiled:
    case C::compiled:
    case C::skippedEmpty:
        break;
    }
    return std::nullopt;
}

std::optional<QString> SecondBrainInboxFailures::inboxFilename(const QString& sourceRelativePath)
{
    if (!sourceRelativePath.startsWith(kInboxPrefix))
        return std::nullopt;
    const QString rest = sourceRelativePath.mid(kInboxPrefix.size());
    if (rest.contains(QLatin1Char('/')))
        return std::nullopt;
    return rest;
}

QHash<QString, SecondBrainCompileFailure> SecondBrainInboxFailures::byFilename(const QList<SecondBrainCompileReceipt>& receipts)
{
    QHash<QString, SecondBrainCompileFailure> map;
    for (const SecondBrainCompileReceipt& r : receipts) {
        const std::optional<QString> name = inboxFilename(r.sourceRelativePath);
        if (!name)
            continue;
        if (const auto f = failure(r.outcome.kind))
            map.insert(*name, *f);
        else
            map.remove(*name);
    }
    return map;
}

QList<SecondBrainInboxRow::Row> SecondBrainInboxRow::rows(const QStringList& queuedFilenames,
    const std::optional<QString>& compilingFilename, const QList<Recent>& recentlyCompiled,
    const QHash<QString, SecondBrainCompileFailure>& failedByFilename)
{
    QList<Row> out;
    if (compilingFilename)
        out << Row {*compilingFilename, {State::Case::compiling, {}, {}}};
    QStringList sorted = queuedFilenames;
    std::sort(sorted.begin(), sorted.end());
    for (const QString& name : sorted) {
        if (compilingFilename && name == *compilingFilename)
            continue;
        if (const auto it = failedByFilename.constFind(name); it != failedByFilename.constEnd())
            out << Row {name, {State::Case::failed, *it, {}}};
        else
            out << Row {name, {State::Case::queued, {}, {}}};
    }
    for (const Recent& r : recentlyCompiled)
        out << Row {r.filename, {State::Case::compiled, {}, r.age}};
    return out;
}

QList<SecondBrainActivityFeed::Failure> SecondBrainActivityFeed::failures(const QList<SecondBrainCompileReceipt>& receipts)
{
    const auto map = SecondBrainInboxFailures::byFilename(receipts);
    QList<Failure> out;
    QSet<QString> listed;
    for (auto it = receipts.crbegin(); it != receipts.crend(); ++it) {
        const std::optional<QString> name = SecondBrainInboxFailures::inboxFilename(it->sourceRelativePath);
        if (!name || listed.contains(*name) || !map.contains(*name))
            continue;
        listed.insert(*name);
        out << Failure {*name, map.value(*name)};
    }
    return out;
}

QList<SecondBrainActivityFeed::Item> SecondBrainActivityFeed::items(
    const QList<SecondBrainLogTail::Entry>& logEntries, const QList<Failure>& failures)
{
    QList<Item> out;
    for (const Failure& f : failures)
        out << Item {f, {}};
    for (const SecondBrainLogTail::Entry& e : logEntries)
        out << Item {std::nullopt, e};
    return out;
}

SecondBrainActivityFeed::LogRow SecondBrainActivityFeed::logRow(const QString& text)
{
    const std::optional<QString> id = SecondBrainLog::sourceID(text);
    if (!id)
        return {text, std::nullopt};
    QString shown = text;
    const QString tag = QStringLiteral("[src:") + *id + QLatin1Char(']');
    if (const qsizetype at = shown.indexOf(tag); at >= 0)
        shown.remove(at, tag.size());
    return {shown.trimmed(), QStringLiteral("src:") + id->right(4)};
}

std::optional<SecondBrainPagePills::Pill> SecondBrainPagePills::pill(
    const QString& pagePath, const QList<SecondBrainPagePill::CompiledPage>& lastCompiled)
{
    for (const auto& page : lastCompiled)
        if (page.relativePath == pagePath)
            return page.isUpdate ? Pill::updated : Pill::isNew;
    return std::nullopt;
}

// --- receipts

QList<SecondBrainPagePill::CompiledPage> SecondBrainReceiptViews::lastCompiled(const QList<SecondBrainCompileReceipt>& receipts)
{
    QList<SecondBrainPagePill::CompiledPage> out;
    for (const auto& r : receipts)
        out += r.writtenWikiPages;
    return out;
}

QList<SecondBrainInboxRow::Recent> SecondBrainReceiptViews::recentlyCompiled(
    const QList<SecondBrainCompileReceipt>& receipts, const QDateTime& now)
{
    QList<SecondBrainInboxRow::Recent> out;
    for (const auto& r : receipts) {
        if (r.outcome.kind != SecondBrainMaintainer::CompileOutcome::Case::compiled || !r.completedAt
            || !r.sourceRelativePath.startsWith(kInboxPrefix))
            continue;
        out.prepend({r.sourceRelativePath.mid(kInboxPrefix.size()), SecondBrainRelativeTime::age(*r.completedAt, now)});
    }
    return out;
}

std::optional<SecondBrainRelativeTime::Age> SecondBrainReceiptViews::newestUpdatedAge(
    const QList<SecondBrainCompileReceipt>& receipts, const QDateTime& now)
{
    std::optional<QDateTime> newest;
    for (const auto& r : receipts)
        if (r.completedAt && (!newest || *r.completedAt > *newest))
            newest = r.completedAt;
    if (!newest)
        return std::nullopt;
    return SecondBrainRelativeTime::age(*newest, now);
}

} // namespace tollvane
