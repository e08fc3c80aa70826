#include "packages/KlavonKit/KlavonContainer/tests/KlavonFixtures.h"

#include "packages/ArrayKit/Half.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cassert>
#include <cstring>
#include <zstd.h>

namespace klavon::fixtures {

namespace {

void putHalf(QByteArray& out, std::uint16_t bits)
{
    out.append(char(bits & 0xff));
    out.append(char(bits >> 8));
}

} // namespace

std::uint16_t halfBits(float value)
{
    return arraykit::float16FromFloat(value); // clang 14 has no _Float16 on x86
}

QByteArray fiveValueRecord(std::int64_t rows, std::int64_t cols, const std::vector<int>& levels,
    const std::vector<std::uint16_t>& lo, const std::vector<std::uint16_t>& hi)
{
    assert(std::int64_t(levels.size()) == rows * cols && std::int64_t(lo.size()) == rows);
    const std::int64_t rowBytes = (cols + 4) / 5;
    QByteArray plane(rows * rowBytes, char(0));
    std::vector<bool> residual;
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t b = 0; b < rowBytes; ++b) {
            int value = 0, power = 1;
            for (int i = 0; i < 5; ++i, power *= 3) {
                const std::int64_t c = b * 5 + i;
                int digit = 1; // unused digit positions hold zeros (digit 1)
                if (c < cols) {
                    const int level = levels[std::size_t(r * cols + c)];
                    digit = level == 0 ? 1 : (level < 0 ? 0 : 2);
                    if (level != 0)
                        residual.push_back(level == -2 || level == 2);
                }
                value += digit * power;
            }
            plane[qsizetype(r * rowBytes + b)] = char(value);
        }
    }
    QByteArray bits((qsizetype(residual.size()) + 7) / 8, char(0));
    for (std::size_t k = 0; k < residual.size(); ++k)
        if (residual[k])
            bits[qsizetype(k / 8)] = char(bits[qsizetype(k / 8)] | (1 << (k % 8)));
    QByteArray out = plane + bits;
    for (std::uint16_t v : lo)
        putHalf(out, v);
    for (std::uint16_t v : hi)
        putHalf(out, v);
    return out;
}

QByteArray int6Record(const std::vector<std::uint8_t>& codes, const std::vector<std::uint16_t>& scales)
{
    const std::size_t groups = (codes.size() + 3) / 4;
    QByteArray out(qsizetype(groups * 3), char(0));
    for (std::size_t g = 0; g < groups; ++g) {
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < 4 && g * 4 + i < codes.size(); ++i)
            word |= std::uint32_t(codes[g * 4 + i] & 63) << (6 * i);
        out[qsizetype(3 * g)] = char(word & 0xff);
        out[qsizetype(3 * g + 1)] = char((word >> 8) & 0xff);
        out[qsizetype(3 * g + 2)] = char((word >> 16) & 0xff);
    }
    for (std::uint16_t s : scales)
        putHalf(out, s);
    return out;
}

QByteArray fp16Record(const std::vector<std::uint16_t>& bits)
{
    QByteArray out;
    out.reserve(qsizetype(bits.size() * 2));
    for (std::uint16_t b : bits)
        putHalf(out, b);
    return out;
}

QByteArray fp16Record(const std::vector<float>& values)
{
    std::vector<std::uint16_t> bits;
    bits.reserve(values.size());
    for (float v : values)
        bits.push_back(halfBits(v));
    return fp16Record(bits);
}

ContainerBuilder& ContainerBuilder::add(
    const QString& name, const QString& kind, const KlavonShape& shape, const QByteArray& bytes)
{
    m_entries.push_back(Entry {name, kind, shape, bytes});
    return *this;
}

ContainerBuilder& ContainerBuilder::addFloats(
    const QString& name, const KlavonShape& shape, const std::vector<float>& values)
{
    return add(name, QStringLiteral("fp16"), shape, fp16Record(values));
}

QByteArray ContainerBuilder::headerJson(const QString& format) const
{
    QJsonArray index;
    for (const Entry& e : m_entries) {
        QJsonArray shape;
        for (std::int64_t extent : e.shape)
            shape.append(qint64(extent));
        index.append(QJsonObject {{QStringLiteral("n"), e.name}, {QStringLiteral("k"), e.kind},
            {QStringLiteral("shape"), shape}, {QStringLiteral("b"), qint64(e.bytes.size())}});
    }
    return QJsonDocument(QJsonObject {{QStringLiteral("format"), format}, {QStringLiteral("index"), index}})
        .toJson(QJsonDocument::Compact);
}

QByteArray ContainerBuilder::build(const QString& format) const
{
    QByteArray records;
    qsizetype total = 0;
    for (const Entry& e : m_entries)
        total += e.bytes.size();
    records.reserve(total);
    for (const Entry& e : m_entries)
        records += e.bytes;
    return containerBytes(headerJson(format), records);
}

QByteArray containerBytesWithLength(std::uint64_t length, const QByteArray& rest)
{
    QByteArray out(8, char(0));
    for (int i = 0; i < 8; ++i)
        out[i] = char((length >> (8 * i)) & 0xff);
    return out + rest;
}

QByteArray containerBytes(const QByteArray& header, const QByteArray& records)
{
    return containerBytesWithLength(std::uint64_t(header.size()), header + records);
}

QByteArray TarBuilder::headerBlock(
    const QByteArray& name, char type, std::int64_t size, const QByteArray& prefix, bool ustar, int checksumDelta)
{
    QByteArray block(512, char(0));
    auto put = [&](int offset, const QByteArray& value, int width) {
        std::memcpy(block.data() + offset, value.constData(), std::size_t(std::min<qsizetype>(value.size(), width)));
    };
    put(0, name, 100);
    put(100, "0000644", 8);
    put(108, "0000000", 8);
    put(116, "0000000", 8);
    put(124, QByteArray::number(qlonglong(size), 8).rightJustified(11, '0'), 12);
    put(136, "00000000000", 12);
    block[156] = type;
    if (ustar) {
        put(257, QByteArray("ustar\0", 6), 6);
        put(263, "00", 2);
        put(345, prefix, 155);
    }
    std::int64_t sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? 32 : static_cast<std::uint8_t>(block[i]);
    sum += checksumDelta;
    put(148, QByteArray::number(qlonglong(sum), 8).rightJustified(6, '0') + QByteArray("\0 ", 2), 8);
    return block;
}

TarBuilder& TarBuilder::entry(
    const QByteArray& name, char type, const QByteArray& body, const QByteArray& prefix, bool ustar, int checksumDelta)
{
    m_bytes += headerBlock(name, type, body.size(), prefix, ustar, checksumDelta);
    m_bytes += body;
    m_bytes += QByteArray((512 - body.size() % 512) % 512, char(0));
    return *this;
}

TarBuilder& TarBuilder::longName(const QByteArray& name)
{
    return entry("././@LongLink", 'L', name + QByteArray(1, '\0'));
}

QByteArray TarBuilder::paxRecord(const QByteArray& keyword, const QByteArray& value)
{
    const QByteArray text = " " + keyword + "=" + value + "\n";
    // The length counts its own digits.
    qsizetype length = text.size() + 1;
    while (QByteArray::number(length).size() + text.size() != length)
        ++length;
    return QByteArray::number(length) + text;
}

TarBuilder& TarBuilder::paxPath(const QByteArray& path, char type)
{
    return entry("PaxHeaders/x", type, paxRecord("mtime", "1700000000.5") + paxRecord("path", path));
}

TarBuilder& TarBuilder::raw(const QByteArray& bytes)
{
    m_bytes += bytes;
    return *this;
}

TarBuilder& TarBuilder::end()
{
    m_bytes += QByteArray(1024, char(0));
    return *this;
}

QByteArray zstdCompress(const QByteArray& bytes, int level)
{
    QByteArray out(qsizetype(ZSTD_compressBound(std::size_t(bytes.size()))), Qt::Uninitialized);
    const std::size_t n
        = ZSTD_compress(out.data(), std::size_t(out.size()), bytes.constData(), std::size_t(bytes.size()), level);
    assert(!ZSTD_isError(n));
    out.resize(qsizetype(n));
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool writeVocabulary(const QString& path, const QStringList& pieces)
{
    return writeFile(path, QJsonDocument(QJsonArray::fromStringList(pieces)).toJson(QJsonDocument::Compact));
}

} // namespace klavon::fixtures
