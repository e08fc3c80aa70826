#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

namespace tollvane {

// What the stored vectors were made with; a later run compares it whole before reusing any of them.
struct SemanticIndexHeader {
    qint64 formatVersion = 1;
    QString modelID;
    QString quant;
    qint64 dims = 0;
    qint64 chunkerVersion = 0;
    qint64 promptVersion = 0;
    bool operator==(const SemanticIndexHeader&) const = default;
};

// One embedded chunk: where it lies in its note, its text's fingerprint and its unit vector as half floats.
struct SemanticIndexRow {
    QString path; // vault-relative, "/" between components
    qint64 chunk = 0;
    qint64 startLine = 0;
    qint64 endLine = 0;
    quint64 hash = 0;
    std::vector<quint16> vector; // IEEE 754 binary16 bit patterns
    bool operator==(const SemanticIndexRow&) const = default;
};

struct SemanticIndex {
    SemanticIndexHeader header;
    QList<SemanticIndexRow> rows;
    bool operator==(const SemanticIndex&) const = default;
};

// The decoder's failures, each with what it read.
struct SemanticIndexFormatError {
    enum class Case { unsupportedVersion, badDims, badRowCount, trailingBytes, truncated, badMagic, badString };
    Case kind;
    quint64 value = 0;
    bool operator==(const SemanticIndexFormatError&) const = default;
};

// ".tollvane/embeddings.bin": little-endian, the magic "TLSI", a header and the rows one after the other. Pure.
struct SemanticIndexFormat {
    static const QByteArray magic; // "TLSI"
    static QByteArray encode(const SemanticIndex& index);
    static std::variant<SemanticIndex, SemanticIndexFormatError> decode(const QByteArray& bytes);
};

struct SemanticVectorMath {
    // The vector over its length (squares summed in double); an empty or all-zero vector comes back as it is.
    static std::vector<float> l2Normalized(const std::vector<float>& vector);
};

} // namespace tollvane
