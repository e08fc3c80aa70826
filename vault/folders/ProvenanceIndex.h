#pragma once
#include "vault/folders/NoteProvenance.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

namespace tollvane {

// The provenance of the open note by block index, and the number of blocks its frontmatter takes, so a body
// block at position i has the row at `blockIndexOffset + i`.
struct ProvenanceIndex {
    QHash<int, BlockProvenance> rows;
    int blockIndexOffset = 0;
    bool operator==(const ProvenanceIndex&) const = default;

    ProvenanceIndex() = default;
    // A later row with the same block index wins.
    ProvenanceIndex(const NoteProvenance& provenance, int offset);
    static ProvenanceIndex empty() { return {}; }

    // The number of blocks the note's frontmatter takes in the shared block parser's view of the whole text.
    static int frontmatterBlockOffset(const QString& raw, const QString& body);
    // The same over another splitter: the first line of every block of a text.
    using BlockStartLines = std::function<QList<int>(const QString& text)>;
    static int frontmatterBlockOffset(const QString& raw, const QString& body, const BlockStartLines& blockStarts);
};

// The vocabulary of the editor's provenance gutter.
struct ProvenanceGutterPlan {
    struct Decision {
        bool bar = false;
        double opacity = 0;
        QString tooltip;
        bool operator==(const Decision&) const = default;
        static Decision none() { return {}; }
        static Decision barWith(double opacity, QString tooltip) { return {true, opacity, std::move(tooltip)}; }
    };
    static QString tooltip(int lower, int upper);
};

} // namespace tollvane
