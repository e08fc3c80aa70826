#include "semantic/SemanticIndex.h"

#include <QStringDecoder>
#include <cmath>
#include <optional>

namespace tollvane {

const QByteArray SemanticIndexFormat::magic = QByteArrayLiteral("TLSI");

namespace {

void appendU32(QByteArray& out, qint64 value)
{
    // Negative values are written as 0 and those past 32 bits as the largest.
    const quint32 v = value < 0 ? 0 : value > 0xffffffffLL ? 0xffffffffu : quint32(value);
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

void appendU64(QByteArray& out, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

void appendString16(QByteArray& out, const QString& s)
{
    const QByteArray bytes = s.toUtf8().left(0xffff);
    out.append(char(bytes.size() & 0xff));
    out.append(char((bytes.size() >> 8) & 0xff));
    out.append(bytes);
}

// A read position over the bytes that only moves forward; every read is checked against the end.
class IndexReader {
public:
    explicit IndexReader(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }
    qint64 left() const { return m_bytes.size() - m_at; }
    std::optional<QByteArrayView> take(qint64 n)
    {
        if (n < 0 || n > left())
            return std::nullopt;
        const QByteArrayView v(m_bytes.constData() + m_at, n);
        m_at += n;
        return v;
    }
    std::optional<quint64> little(int width)
    {
        const auto b = take(width);
        if (!b)
            return std::nullopt;
        quint64 v = 0;
        for (int i = 0; i < width; ++i)
            v |= quint64(quint8((*b)[i])) << (8 * i);
        return v;
    }

private:
    const QByteArray& m_bytes;
    qint64 m_at = 0;
};

std::optional<QString> utf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return s;
}

using Decoded = std::variant<SemanticIndex, SemanticIndexFormatError>;
using Case = SemanticIndexFormatError::Case;

Decoded failure(Case c, quint64 value = 0)
{
    return SemanticIndexFormatError {c, value};
}

} // namespace

QByteArray SemanticIndexFormat::encode(const SemanticIndex& index)
{
    const SemanticIndexHeader& h = index.header;
    const qint64 dims = std::max<qint64>(0, std::min<qint64>(h.dims, 0xffffffffLL));
    QByteArray out = magic;
    appendU32(out, h.formatVersion);
    appendU32(out, h.chunkerVersion);
    appendU32(out, h.promptVersion);
    appendU32(out, dims);
    appendU32(out, index.rows.size());
    appendString16(out, h.modelID);
    appendString16(out, h.quant);
    for (const SemanticIndexRow& row : index.rows) {
        const QByteArray path = row.path.toUtf8();
        appendU32(out, path.size());
        out.append(path);
        appendU32(out, row.chunk);
        appendU32(out, row.startLine);
        appendU32(out, row.endLine);
        appendU64(out, row.hash);
        // Exactly dims values: short vectors padded with zeros, long ones cut.
        for (qint64 i = 0; i < dims; ++i) {
            const quint16 v = std::size_t(i) < row.vector.size() ? row.vector[std::size_t(i)] : 0;
            out.append(char(v & 0xff));
            out.append(char(v >> 8));
        }
    }
    return out;
}

std::variant<SemanticIndex, SemanticIndexFormatError> SemanticIndexFormat::decode(const QByteArray& bytes)
{
    IndexReader r(bytes);
    const auto head = r.take(4);
    if (!head)
        return failure(Case::truncated);
    if (*head != magic)
        return failure(Case::badMagic);
    const auto version = r.little(4);
    if (!version)
        return failure(Case::truncated);
    if (*version != 1)
        return failure(Case::unsupportedVersion, *version);
    const auto chunker = r.little(4), prompt = r.little(4), dims = r.little(4), rowCount = r.little(4);
    if (!chunker || !prompt || !dims || !rowCount)
        return failure(Case::truncated);
    SemanticIndex index;
    for (QString* field : {&index.header.modelID, &index.header.quant}) {
        const auto length = r.little(2);
        if (!length)
            return failure(Case::truncated);
        const auto raw = r.take(qint64(*length));
        if (!raw)
            return failure(Case::truncated);
        const auto text = utf8(*raw);
        if (!text)
            return failure(Case::badString);
        *field = *text;
    }
    if (*dims == 0)
        return failure(Case::badDims, 0);
    if (*rowCount != 0 && *dims > quint64(r.left() / 2))
        return failure(Case::badDims, *dims);
    // Before any row is read: the rows announced must fit without counting their paths.
    const unsigned __int128 least = (unsigned __int128)(*rowCount) * (2 * *dims + 24);
    if (least > (unsigned __int128)std::numeric_limits<qint64>::max() || least > (unsigned __int128)r.left())
        return failure(Case::badRowCount, *rowCount);
    index.header.formatVersion = 1;
    index.header.chunkerVersion = qint64(*chunker);
    index.header.promptVersion = qint64(*prompt);
    index.header.dims = qint64(*dims);
    index.rows.reserve(qsizetype(*rowCount));
    for (quint64 i = 0; i < *rowCount; ++i) {
        SemanticIndexRow row;
        const auto pathLength = r.little(4);
        if (!pathLength)
            return failure(Case::truncated);
        const auto raw = r.take(qint64(*pathLength));
        if (!raw)
            return failure(Case::truncated);
        const auto path = utf8(*raw);
        if (!path)
            return failure(Case::badString);
        row.path = *path;
        const auto chunk = r.little(4), start = r.little(4), end = r.little(4), hash = r.little(8);
        if (!chunk || !start || !end || !hash)
            return failure(Case::truncated);
        row.chunk = qint64(*chunk);
        row.startLine = qint64(*start);
        row.endLine = qint64(*end);
        row.hash = *hash;
        const auto vector = r.take(qint64(*dims) * 2);
        if (!vector)
            return failure(Case::truncated);
        row.vector.resize(std::size_t(*dims));
        for (quint64 c = 0; c < *dims; ++c)
            row.vector[std::size_t(c)] = quint16(quint8((*vector)[qsizetype(2 * c)]))
                | quint16(quint16(quint8((*vector)[qsizetype(2 * c + 1)])) << 8);
        index.rows.append(std::move(row));
    }
    if (r.left() > 0)
        return failure(Case::trailingBytes, quint64(r.left()));
    return index;
}

std::vector<float> SemanticVectorMath::l2Normalized(const std::vector<float>& vector)
{
    double sum = 0;
    for (const float v : vector)
        sum += double(v) * double(v);
    if (vector.empty() || sum == 0)
        return vector;
    const double length = std::sqrt(sum);
    std::vector<float> out(vector.size());
    for (std::size_t i = 0; i < vector.size(); ++i)
        out[i] = float(double(vector[i]) / length);
    return out;
}

} // namespace tollvane
