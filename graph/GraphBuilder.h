#pragma once
#include "graph/VaultGraph.h"
#include "vault/VaultDoc.h"

#include <functional>

namespace tollvane {

// Computes the knowledge graph of the scanned notes: a node per readable note and per named project, person,
// tag and notebook, an edge per wikilink and per frontmatter fact. Pure and total; any thread.
struct GraphBuilder {
    // `cancelled`, asked now and then, stops it early with a partial graph: a quit does not wait out a large vault.
    static VaultGraph build(
        const VaultDocs& docs, const QString& vaultRoot, const std::function<bool()>& cancelled = {});
    // The note's path below the root joined with "/", else its file name; dot components are removed first.
    static QString relativePath(const QString& filePath, const QString& vaultRoot);
    // The same for the files of one root, the root cleaned once: a plan asks it for every note of the vault.
    class RelativePaths {
    public:
        explicit RelativePaths(const QString& vaultRoot);
        // `cut` tells a clean path cut below the clean root: distinct such paths have distinct keys.
        QString operator()(const QString& filePath, bool* cut = nullptr) const;

    private:
        QString m_root;
        QString m_cleanRoot;
        bool m_rootIsClean = false;
    };
};

} // namespace tollvane
