#include "vault/PackedBody.h"

#include <lz4.h>

#include <algorithm>

namespace tollvane {

namespace {

// Below this a note packs to little, and unpacking it on every search would cost more than it saves.
constexpr qsizetype packFrom = 256;

// A thread's buffers keep the size of the largest note they held: not past a megabyte.
void keepSmall(QByteArray& buffer)
{
    if (buffer.capacity() > (1 << 20))
        buffer = QByteArray();
}

} // namespace

PackedBody PackedBody::fromText(const QString& text)
{
    return fromUtf8(text.toUtf8());
}

PackedBody PackedBody::fromUtf8(QByteArrayView utf8)
{
    PackedBody body;
    body.m_size = utf8.size();
    if (utf8.size() >= packFrom && utf8.size() <= LZ4_MAX_INPUT_SIZE) {
        thread_local QByteArray packed;
        packed.resize(LZ4_compressBound(int(utf8.size())));
        const int n = LZ4_compress_default(utf8.data(), packed.data(), int(utf8.size()), int(packed.size()));
        const bool saves = n > 0 && n <= utf8.size() - utf8.size() / 8;
        if (saves)
            body.m_stored = QByteArray(packed.constData(), n);
        keepSmall(packed);
        if (saves)
            return body;
    }
    body.m_stored = QByteArray(utf8.data(), utf8.size());
    return body;
}

QByteArray PackedBody::utf8() const
{
    if (!isPacked())
        return m_stored;
    QByteArray out;
    view(out);
    return out;
}

QByteArrayView PackedBody::view(QByteArray& into) const
{
    if (!isPacked())
        return m_stored;
    into.resize(m_size);
    const int n = LZ4_decompress_safe(m_stored.constData(), into.data(), int(m_stored.size()), int(m_size));
    // The block is ours, made by fromUtf8: a short one means memory went bad, and then no text beats a wrong one.
    if (n != m_size)
        into.clear();
    return into;
}

QByteArrayView PackedBody::head(qsizetype count, QByteArray& into) const
{
    count = std::clamp<qsizetype>(count, 0, m_size);
    if (!isPacked())
        return QByteArrayView(m_stored).first(count);
    into.resize(count);
    const int n = LZ4_decompress_safe_partial(
        m_stored.constData(), into.data(), int(m_stored.size()), int(count), int(count));
    if (n < 0)
        into.clear();
    else
        into.resize(n);
    return into;
}

QString PackedBody::text() const
{
    QByteArray& buffer = scratch();
    QString out = QString::fromUtf8(view(buffer));
    keepSmall(buffer);
    return out;
}

bool PackedBody::contains(QByteArrayView needle) const
{
    QByteArray& buffer = scratch();
    const bool found = view(buffer).contains(needle);
    keepSmall(buffer);
    return found;
}

QByteArray& PackedBody::scratch()
{
    thread_local QByteArray buffer;
    return buffer;
}

} // namespace tollvane
