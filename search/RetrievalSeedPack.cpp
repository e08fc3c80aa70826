#include "search/RetrievalSeedPack.h"

#include "graph/GraphBuilder.h"
#include "graph/GraphID.h"
#include "search/NoteRetrieval.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdio>

namespace tollvane {

namespace {

constexpr int maxCandidates = 8;

const QSet<QString>& temporalTerms()
{
    static const QSet<QString> t {QStringLiteral("today"), QStringLiteral("tonight"), QStringLiteral("yesterday"),
        QStringLiteral("recent"), QStringLiteral("recently"), QStringLiteral("lately"), QStringLiteral("latest"),
        QStringLiteral("newest"), QStringLiteral("week"), QStringLiteral("weeks"), QStringLiteral("month"),
        QStringLiteral("months"), QStringLiteral("yesterdays")};
    return t;
}

const QSet<QString>& transcriptTerms()
{
    static const QSet<QString> t {QStringLiteral("meeting"), QStringLiteral("meetings"), QStringLiteral("transcript"),
        QStringLiteral("transcripts"), QStringLiteral("standup"), QStringLiteral("standups"), QStringLiteral("huddle"),
        QStringLiteral("huddles"), QStringLiteral("sync")};
    return t;
}

bool stampFirst(const VaultDoc& a, const VaultDoc& b)
{
    if (a.created.has_value() != b.created.has_value())
        return a.created.has_value();
    if (a.created && *a.created != *b.created)
        return GraphID::scalarLess(*b.created, *a.created);
    return GraphID::scalarLess(a.title, b.title);
}

QString flattened(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool newline = (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
        out += newline ? QChar(u' ') : (u == u'|' ? QChar(u'/') : c);
    }
    return out;
}

// The first `n` user-perceived characters and "…" when the text is longer.
QString cut(const QString& text, int n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        at = next;
    }
    return at < text.size() ? text.left(at) + QChar(0x2026) : text;
}

int characters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() >= 0)
        ++n;
    return n;
}

QString row(const RetrievalSeedPack::Candidate& c, int number)
{
    QString out = QString::number(number) + QStringLiteral(". ") + cut(flattened(c.path), 200) + QStringLiteral(" | ")
        + cut(flattened(c.title), 120);
    if (c.created && !c.created->isEmpty())
        out += QStringLiteral(" | created: ") + cut(flattened(*c.created), 40);
    if (c.score) {
        // The C library's rounding (ties to even on the binary value); Qt's own formatting rounds 2.25 up.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f", *c.score);
        out += QStringLiteral(" | score: ") + QString::fromLatin1(buffer);
    }
    if (c.origin == RetrievalSeedPack::Origin::expanded)
        out += QStringLiteral(" | linked to an entity in the question");
    if (!c.neighbors.isEmpty()) {
        QStringList parts;
        for (const auto& n : c.neighbors)
            parts << cut(flattened(n.relation), 40) + QStringLiteral(" -> ") + cut(flattened(n.label), 120);
        out += QStringLiteral("\n   1-hop: ") + cut(flattened(parts.join(QStringLiteral("; "))), 400);
    }
    return out;
}

QList<RetrievalSeedPack::Candidate> expansionRows(
    RetrievalRoute route, const QString& query, const RetrievalSnapshot& snapshot, const QSet<QString>& alreadyHave)
{
    if (route != RetrievalRoute::entity || !snapshot.graph)
        return {};
    const QStringList ids = RetrievalSeedPack::entityNodeIDs(RetrievalSeedPack::contentTerms(query), snapshot.graph);
    if (ids.isEmpty())
        return {};
    const QSet<QString> matched(ids.cbegin(), ids.cend());
    QSet<QString> paths;
    for (const GraphEdge& e : snapshot.graph->edges) {
        for (const auto& [end, other] : {std::pair {e.source, e.target}, std::pair {e.target, e.source}}) {
            if (!matched.contains(end))
                continue;
            if (const auto node = snapshot.graph->node(other); node && node->fileType == QLatin1String("document"))
                paths.insert(node->sourceFile);
        }
    }
    QStringList sorted;
    for (const QString& p : std::as_const(paths)) {
        if (!alreadyHave.contains(p))
            sorted << p;
    }
    std::sort(sorted.begin(), sorted.end(), GraphID::scalarLess);
    QList<RetrievalSeedPack::Candidate> out;
    for (const QString& p : sorted) {
        const auto doc = snapshot.docsByRelativePath.constFind(p);
        if (doc != snapshot.docsByRelativePath.constEnd())
            out << RetrievalSeedPack::Candidate {
                p, doc->title, doc->created, std::nullopt, RetrievalSeedPack::Origin::expanded, {}};
    }
    return out;
}

} // namespace

QString RetrievalSeedPack::toRaw(RetrievalRoute route)
{
    switch (route) {
    case RetrievalRoute::temporal:
        return QStringLiteral("temporal");
    case RetrievalRoute::entity:
        return QStringLiteral("entity");
    case RetrievalRoute::transcript:
        return QStringLiteral("transcript");
    case RetrievalRoute::lexical:
        break;
    }
    return QStringLiteral("lexical");
}

QSet<QString> RetrievalSeedPack::contentTerms(const QString& text)
{
    QSet<QString> out;
    for (const QString& token : NoteRetrieval::tokens(text)) {
        if (!NoteRetrieval::stopwords().contains(token))
            out.insert(token);
    }
    return out;
}

QStringList RetrievalSeedPack::entityNodeIDs(const QSet<QString>& terms, const std::optional<VaultGraph>& graph)
{
    if (!graph || terms.isEmpty())
        return {};
    QStringList ids;
    for (const GraphNode& node : graph->nodes) {
        const bool entity = node.fileType == QLatin1String("person") || node.fileType == QLatin1String("project")
            || node.fileType == QLatin1String("tag")
            || (node.fileType == QLatin1String("document") && node.sourceFile.text().startsWith(QLatin1String("projects/")));
        if (!entity)
            continue;
        const QSet<QString> label = contentTerms(node.label);
        if (!label.isEmpty() && terms.contains(label))
            ids << node.id;
    }
    std::sort(ids.begin(), ids.end(), GraphID::scalarLess);
    return ids;
}

RetrievalRoute RetrievalSeedPack::routeFor(const QString& question, const RetrievalSnapshot& snapshot)
{
    const QSet<QString> terms = contentTerms(question);
    if (terms.intersects(temporalTerms()))
        return RetrievalRoute::temporal;
    if (!entityNodeIDs(terms, snapshot.graph).isEmpty())
        return RetrievalRoute::entity;
    if (terms.intersects(transcriptTerms()))
        return RetrievalRoute::transcript;
    return RetrievalRoute::lexical;
}

VaultDocs RetrievalSeedPack::recencyOrdered(VaultDocs docs)
{
    std::stable_sort(docs.begin(), docs.end(), stampFirst);
    return docs;
}

QList<RetrievalSeedPack::Neighbor> RetrievalSeedPack::neighbors(
    const QString& relativePath, const RetrievalSnapshot& snapshot)
{
    if (!snapshot.graph)
        return {};
    const QString id = GraphID::noteID(relativePath);
    QList<std::pair<QString, Neighbor>> keyed;
    QSet<QString> keys;
    for (const GraphEdge& e : snapshot.graph->edges) {
        QString other;
        if (e.source == id)
            other = e.target;
        else if (e.target == id)
            other = e.source;
        else
            continue;
        const auto node = snapshot.graph->node(other);
        if (!node)
            continue;
        const QString key = e.relation.text() + QLatin1Char('|') + node->label;
        if (keys.contains(key))
            continue;
        keys.insert(key);
        keyed.append({key, Neighbor {e.relation, node->label, node->sourceFile}});
    }
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return GraphID::scalarLess(a.first, b.first); });
    QList<Neighbor> out;
    for (qsizetype i = 0; i < std::min<qsizetype>(4, keyed.size()); ++i)
        out << keyed[i].second;
    return out;
}

RetrievalSeedPack RetrievalSeedPack::build(const QString& query, const RetrievalSnapshot& snapshot)
{
    RetrievalSeedPack pack;
    pack.route = routeFor(query, snapshot);
    pack.query = query;
    QList<Candidate> ranked;
    const auto relative = [&](const QString& path) { return GraphBuilder::relativePath(path, snapshot.vaultRoot); };
    if (pack.route == RetrievalRoute::temporal) {
        VaultDocs unique;
        QSet<QString> seen;
        for (const VaultDoc& d : snapshot.docs) {
            if (!seen.contains(d.path)) {
                seen.insert(d.path);
                unique << d;
            }
        }
        for (const VaultDoc& d : recencyOrdered(unique).mid(0, maxCandidates))
            ranked << Candidate {relative(d.path), d.title, d.created, std::nullopt, Origin::ranked, {}};
    } else {
        QList<NoteRetrieval::RetrievedNote> results;
        if (pack.route == RetrievalRoute::transcript) {
            VaultDocs meetings;
            for (const VaultDoc& d : snapshot.docs) {
                if (relative(d.path).startsWith(QLatin1String("meetings/")))
                    meetings << d;
            }
            results = NoteRetrieval::rank(query, meetings, maxCandidates, 220);
        }
        if (results.isEmpty())
            results = NoteRetrieval::rank(query, snapshot.docs, maxCandidates, 220);
        for (const auto& r : results) {
            const QString rel = relative(r.path);
            const auto doc = snapshot.docsByRelativePath.constFind(rel);
            ranked << Candidate {rel, r.title,
                doc != snapshot.docsByRelativePath.constEnd() ? doc->created : std::nullopt, r.score, Origin::ranked,
                {}};
        }
    }
    QSet<QString> have;
    for (const Candidate& c : ranked)
        have.insert(c.path);
    const QList<Candidate> expanded = expansionRows(pack.route, query, snapshot, have).mid(0, 2);
    pack.candidates = ranked.mid(0, maxCandidates - expanded.size()) + expanded;
    for (Candidate& c : pack.candidates)
        c.neighbors = neighbors(c.path, snapshot);
    pack.stale = !(snapshot.graph && snapshot.graphBuiltForLibraryGeneration
        && *snapshot.graphBuiltForLibraryGeneration == snapshot.libraryGeneration);
    return pack;
}

QString RetrievalSeedPack::render(const RetrievalSeedPack& pack, int budget)
{
    QString header = QStringLiteral("route: ") + toRaw(pack.route) + QStringLiteral("\nquery: ")
        + cut(flattened(pack.query), 300)
        + (pack.stale ? QStringLiteral("\nstale: true\nfallback: search_vault") : QStringLiteral("\nstale: false"));
    QStringList rows;
    for (qsizetype i = 0; i < pack.candidates.size(); ++i)
        rows << row(pack.candidates[i], int(i + 1));
    const QString dropped = QStringLiteral("\n[lower-ranked candidates were dropped to fit the seed budget]");
    bool truncated = false;
    while (true) {
        QString text = header;
        for (const QString& r : std::as_const(rows))
            text += QLatin1Char('\n') + r;
        if (truncated)
            text += dropped;
        if (characters(text) <= budget)
            return text;
        if (rows.isEmpty())
            return text;
        rows.removeLast();
        truncated = true;
    }
}

} // namespace tollvane
