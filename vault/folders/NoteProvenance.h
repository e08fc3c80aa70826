#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Where the text of one block came from.
struct BlockOrigin {
    enum class Case { ai, typed, unknown };
    Case kind = Case::unknown;
    int spanLower = 0; // ai: the transcript turns, inclusive
    int spanUpper = 0;
    bool operator==(const BlockOrigin&) const = default;

    static BlockOrigin ai(int lower, int upper) { return {Case::ai, lower, upper}; }
    static BlockOrigin typed() { return {Case::typed, 0, 0}; }
    static BlockOrigin unknown() { return {Case::unknown, 0, 0}; }
};

struct BlockProvenance {
    int blockIndex = 0; // among the blocks of the whole saved text, frontmatter included
    QString contentHash; // 16 lowercase hex digits
    BlockOrigin origin;
    bool operator==(const BlockProvenance&) const = default;
};

// What a meeting note's blocks were written from. Pure values; any thread.
struct NoteProvenance {
    QList<BlockProvenance> blocks;
    std::optional<QString> typedNotes;
    bool operator==(const NoteProvenance&) const = default;

    static NoteProvenance empty() { return {}; }
    bool isEmpty() const { return blocks.isEmpty() && !typedNotes; }

    // One line of model output without its turn marker, and the turns it cites.
    struct DerivedLine {
        QString text;
        int spanLower = 0;
        int spanUpper = 0;
        bool operator==(const DerivedLine&) const = default;
    };

    // SHA-256 of the text with its white space collapsed, first 8 bytes in hex: blind to spacing only.
    static QString contentHash(const QString& text);
    static QString normalized(const QString& text);
    // Origins for the saved note's block texts, in block order: a scratch-pad line is typed, else the first
    // unused derived line with the same text lends its turns. No typed notes are set.
    static NoteProvenance attach(
        const QStringList& blockTexts, const QList<DerivedLine>& spans, const QString& scratchPad);

    // The sidecar JSON: compact, "typedNotes" left out when there are none.
    QByteArray toJson() const;
    // None for anything that is not a whole, valid provenance.
    static std::optional<NoteProvenance> fromJson(const QByteArray& json);
};

} // namespace tollvane
