#include "diagnostics/LogTail.h"

namespace tollvane {

namespace {

// Index of the first byte that is not a UTF-8 continuation byte (0x80..0xBF), or the size.
qsizetype boundaryStart(const char* bytes, qsizetype size)
{
    qsizetype i = 0;
    while (i < size && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

} // namespace

QByteArray LogTail::byteAlignedTail(const QByteArray& data, qsizetype maxBytes)
{
    if (data.isEmpty())
        return data;
    const qsizetype take = qBound<qsizetype>(0, maxBytes, data.size());
    const char* slice = data.constData() + (data.size() - take);
    const qsizetype start = boundaryStart(slice, take);
    return QByteArray(slice + start, take - start);
}

QString LogTail::decode(const QByteArray& data, qsizetype maxBytes)
{
    if (data.isEmpty())
        return QString();
    // fromUtf8 replaces each invalid sequence with U+FFFD.
    return QString::fromUtf8(byteAlignedTail(data, maxBytes));
}

} // namespace tollvane
