#pragma once
#include <QString>

namespace tollvane {

// Ids of the knowledge graph's nodes: lower-case letters, marks and digits with single "_" between runs. Pure.
struct GraphID {
    static QString normalize(const QString& text);
    // The id of a note's document node: its vault-relative path without a plain or sealed note extension.
    static QString noteID(const QString& vaultRelativePath);
    // The id of an entity of a kind ("project", "person", "tag", "notebook"); empty when the name normalises to
    // nothing.
    static QString entityID(const QString& kind, const QString& name);
    // An entity's id when a document already holds the plain one. Normalised ids never hold "__", so this one is
    // free of every document id and depends only on the kind and the name.
    static QString separatedEntityID(const QString& kind, const QString& name);
    // Orders by Unicode scalar values (UTF-16 order differs above the surrogates).
    static bool scalarLess(const QString& a, const QString& b);
    static bool scalarLessView(QStringView a, QStringView b);
};

} // namespace tollvane
