#pragma once
// Writers of the package's file formats, straight from their byte layouts, for tests and benchmarks:
// record bytes, whole containers, tar streams, zstd frames and vocabulary files.
#include "packages/KlavonKit/KlavonContainer/KlavonShape.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace klavon::fixtures {

// Nearest half-precision value (ties to even).
std::uint16_t halfBits(float value);

// A five-value record of rows x cols. levels: one per element, row-major, each -2, -1, 0, 1 or 2 for
// -hi, -lo, 0, +lo, +hi; lo and hi: the half-precision bits of each row's two scales.
QByteArray fiveValueRecord(std::int64_t rows, std::int64_t cols, const std::vector<int>& levels,
    const std::vector<std::uint16_t>& lo, const std::vector<std::uint16_t>& hi);

// An int6 record: codes 0 ..< 64, one per element in row-major order, and each row's scale bits.
QByteArray int6Record(const std::vector<std::uint8_t>& codes, const std::vector<std::uint16_t>& scales);

// An fp16 record of the given half-precision bits.
QByteArray fp16Record(const std::vector<std::uint16_t>& bits);
QByteArray fp16Record(const std::vector<float>& values);

// A container: the 8-byte length, the JSON header with the format and the index, the records.
class ContainerBuilder {
public:
    ContainerBuilder& add(const QString& name, const QString& kind, const KlavonShape& shape, const QByteArray& bytes);
    // An fp16 record of the values.
    ContainerBuilder& addFloats(const QString& name, const KlavonShape& shape, const std::vector<float>& values);
    QByteArray build(const QString& format = QStringLiteral("zorvite-five-value-parakeet-v1")) const;
    QByteArray headerJson(const QString& format) const;

private:
    struct Entry {
        QString name;
        QString kind;
        KlavonShape shape;
        QByteArray bytes;
    };
    std::vector<Entry> m_entries;
};

// The length prefix (little-endian), then header, then records as given.
QByteArray containerBytes(const QByteArray& header, const QByteArray& records = {});
QByteArray containerBytesWithLength(std::uint64_t length, const QByteArray& rest);

// A tar stream, block by block.
class TarBuilder {
public:
    // A header block of the given type with a correct checksum unless checksumDelta is nonzero, then the
    // body padded to whole blocks. prefix is written only when ustar is true.
    TarBuilder& entry(const QByteArray& name, char type, const QByteArray& body, const QByteArray& prefix = {},
        bool ustar = true, int checksumDelta = 0);
    TarBuilder& file(const QByteArray& name, const QByteArray& body) { return entry(name, '0', body); }
    // A GNU long-name entry ('L') for the next entry.
    TarBuilder& longName(const QByteArray& name);
    // A PAX extended ('x') or global ('g') header with one "path=" record.
    TarBuilder& paxPath(const QByteArray& path, char type = 'x');
    TarBuilder& raw(const QByteArray& bytes);
    // Two zero blocks.
    TarBuilder& end();
    const QByteArray& bytes() const { return m_bytes; }

    static QByteArray paxRecord(const QByteArray& keyword, const QByteArray& value);
    static QByteArray headerBlock(
        const QByteArray& name, char type, std::int64_t size, const QByteArray& prefix, bool ustar, int checksumDelta);

private:
    QByteArray m_bytes;
};

QByteArray zstdCompress(const QByteArray& bytes, int level = 3);

// A vocabulary file of the pieces as a JSON array of strings.
bool writeVocabulary(const QString& path, const QStringList& pieces);
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace klavon::fixtures
