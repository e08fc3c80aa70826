#pragma once
#include "graph/VaultGraph.h"
#include "vault/VaultDoc.h"

#include <QHash>
#include <QSet>
#include <optional>

namespace tollvane {

enum class RetrievalRoute { temporal, entity, transcript, lexical };

// What the seed pack reads of the copilot's view of the vault.
struct RetrievalSnapshot {
    QString vaultRoot;
    VaultDocs docs;
    std::optional<VaultGraph> graph;
    std::optional<qint64> graphBuiltForLibraryGeneration;
    qint64 libraryGeneration = 0;
    QHash<QString, VaultDoc> docsByRelativePath;
};

// The copilot's candidate notes for a question, chosen without a language model: a route by keyword tables and
// the graph, up to eight notes, two linked to the question's entities, four one-hop neighbours each, and whether
// the graph is stale; rendered into a text of a character budget, dropping the lowest rows first. Pure.
struct RetrievalSeedPack {
    enum class Origin { ranked, expanded };
    struct Neighbor {
        QString relation;
        QString label;
        QString sourceFile;
        bool operator==(const Neighbor&) const = default;
    };
    struct Candidate {
        QString path;
        QString title;
        std::optional<QString> created;
        std::optional<double> score;
        Origin origin = Origin::ranked;
        QList<Neighbor> neighbors;
        bool operator==(const Candidate&) const = default;
    };

    RetrievalRoute route = RetrievalRoute::lexical;
    QString query;
    QList<Candidate> candidates;
    bool stale = true;
    bool operator==(const RetrievalSeedPack&) const = default;

    static RetrievalSeedPack build(const QString& query, const RetrievalSnapshot& snapshot);
    static RetrievalRoute routeFor(const QString& question, const RetrievalSnapshot& snapshot);
    static QSet<QString> contentTerms(const QString& text);
    static QStringList entityNodeIDs(const QSet<QString>& terms, const std::optional<VaultGraph>& graph);
    static VaultDocs recencyOrdered(VaultDocs docs);
    static QList<Neighbor> neighbors(const QString& relativePath, const RetrievalSnapshot& snapshot);
    static QString render(const RetrievalSeedPack& pack, int budget);
    static QString toRaw(RetrievalRoute route);
};

} // namespace tollvane
