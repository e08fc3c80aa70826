#include "vault/PackedBody.h"

#include <QHashFunctions>
#include <lz4.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tollvane {

namespace {

// Below this a note packs to little, and unpacking it on every search would cost more than it saves.
constexpr qsizetype packFrom = 256;

// Packing a body costs more than reading its file, and saves half its bytes: worth it once the bodies are many. The
// bodies kept plain (from packFrom on) come to at most this many bytes in the process; past it every new body is
// packed. A vault of some thousands of notes then stays plain whole, and one of a million holds all but the first
// few megabytes packed.
constexpr qsizetype kPlainAllowance = qsizetype(32) << 20;
std::atomic<qsizetype> plainAllowance {kPlainAllowance};
std::atomic<qsizetype> plainHeld {0};

// Whether a body of `size` bytes is kept plain: then its bytes count against the allowance until it is freed.
bool keepPlain(qsizetype size)
{
    const qsizetype allowance = plainAllowance.load(std::memory_order_relaxed);
    qsizetype held = plainHeld.load(std::memory_order_relaxed);
    do {
        if (held + size > allowance)
            return false;
    } while (!plainHeld.compare_exchange_weak(held, held + size, std::memory_order_relaxed));
    return true;
}

// A thread's buffers keep the size of the largest note they held: not past a megabyte.
void keepSmall(QByteArray& buffer)
{
    if (buffer.capacity() > (1 << 20))
        buffer = QByteArray();
}

// Any seed but none: with none the digest takes the slower of the hashes, four times the time here. A digest is
// only compared within the run that made it.
constexpr size_t kDigestSeed = 0x9E3779B97F4A7C15u;

// The LZ4 block of `utf8` in `out` when it saves an eighth or more.
bool pack(QByteArrayView utf8, QByteArray& out)
{
    if (utf8.size() < packFrom || utf8.size() > LZ4_MAX_INPUT_SIZE)
        return false;
    out.resize(LZ4_compressBound(int(utf8.size())));
    const int n = LZ4_compress_default(utf8.data(), out.data(), int(utf8.size()), int(out.size()));
    if (n <= 0 || n > utf8.size() - utf8.size() / 8)
        return false;
    out.resize(n);
    return true;
}

char* copyOf(QByteArrayView bytes)
{
    char* out = static_cast<char*>(std::malloc(size_t(bytes.size())));
    if (!out)
        throw std::bad_alloc();
    std::memcpy(out, bytes.data(), size_t(bytes.size()));
    return out;
}

} // namespace

// One body, shared by its copies. Its bytes never change.
struct PackedBody::Cell {
    std::atomic<int> ref {1};
    bool packed = false;
    bool counted = false; // kept plain within the allowance
    quint64 digest = 0;
    char* bytes = nullptr;
    qsizetype stored = 0; // bytes kept
    qsizetype size = 0; // bytes of UTF-8

    ~Cell()
    {
        std::free(bytes);
        if (counted)
            plainHeld.fetch_sub(size, std::memory_order_relaxed);
    }

    // The unpacked bytes: plain ones as they are, a packed body's into `into`.
    QByteArrayView view(QByteArray& into, qsizetype count) const
    {
        count = std::clamp<qsizetype>(count, 0, size);
        if (!packed)
            return QByteArrayView(bytes, count);
        into.resize(count);
        const int n = count == size
            ? LZ4_decompress_safe(bytes, into.data(), int(stored), int(size))
            : LZ4_decompress_safe_partial(bytes, into.data(), int(stored), int(count), int(count));
        // The block is ours: a short one means memory went bad, and then no text beats a wrong one.
        if (n != count)
            into.clear();
        return into;
    }

    static void release(Cell* cell)
    {
        if (cell->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete cell;
    }
};

PackedBody::PackedBody(const PackedBody& other)
    : m_cell(other.m_cell)
{
    if (m_cell)
        m_cell->ref.fetch_add(1, std::memory_order_relaxed);
}

PackedBody& PackedBody::operator=(const PackedBody& other)
{
    if (other.m_cell)
        other.m_cell->ref.fetch_add(1, std::memory_order_relaxed);
    if (m_cell)
        Cell::release(m_cell);
    m_cell = other.m_cell;
    return *this;
}

PackedBody& PackedBody::operator=(PackedBody&& other) noexcept
{
    if (this != &other) {
        if (m_cell)
            Cell::release(m_cell);
        m_cell = std::exchange(other.m_cell, nullptr);
    }
    return *this;
}

PackedBody::~PackedBody()
{
    if (m_cell)
        Cell::release(m_cell);
}

PackedBody PackedBody::fromUtf8(QByteArrayView utf8)
{
    PackedBody body;
    if (utf8.isEmpty())
        return body;
    auto* cell = new Cell;
    body.m_cell = cell;
    cell->size = utf8.size();
    cell->digest = quint64(qHashBits(utf8.data(), size_t(utf8.size()), kDigestSeed));
    thread_local QByteArray out;
    cell->counted = utf8.size() >= packFrom && keepPlain(utf8.size());
    cell->packed = !cell->counted && pack(utf8, out);
    cell->bytes = copyOf(cell->packed ? QByteArrayView(out) : utf8);
    cell->stored = cell->packed ? out.size() : utf8.size();
    keepSmall(out);
    return body;
}

PackedBody PackedBody::fromText(const QString& text)
{
    return fromUtf8(text.toUtf8());
}

qsizetype PackedBody::size() const
{
    return m_cell ? m_cell->size : 0;
}

bool PackedBody::isPacked() const
{
    return m_cell && m_cell->packed;
}

QByteArray PackedBody::utf8() const
{
    QByteArray out;
    const QByteArrayView bytes = view(out);
    if (bytes.data() != out.constData())
        out = bytes.toByteArray();
    return out;
}

QByteArrayView PackedBody::view(QByteArray& into) const
{
    if (!m_cell)
        return {};
    return m_cell->view(into, m_cell->size);
}

QByteArrayView PackedBody::head(qsizetype count, QByteArray& into) const
{
    if (!m_cell)
        return {};
    return m_cell->view(into, count);
}

namespace {

QByteArray& scratch()
{
    thread_local QByteArray buffer;
    return buffer;
}

} // namespace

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

QByteArrayView PackedBody::stored() const
{
    if (!m_cell)
        return {};
    return QByteArrayView(reinterpret_cast<const char*>(&m_cell->digest), qsizetype(sizeof m_cell->digest));
}

bool PackedBody::operator==(const PackedBody& other) const
{
    if (m_cell == other.m_cell)
        return true;
    if (size() != other.size() || !m_cell || !other.m_cell || m_cell->digest != other.m_cell->digest)
        return false;
    // One text packs to one block, and a text that does not pack is kept as it is; the same text may be kept
    // plain in one body and packed in another, and those compare by their texts.
    if (m_cell->packed == other.m_cell->packed)
        return m_cell->stored == other.m_cell->stored
            && std::memcmp(m_cell->bytes, other.m_cell->bytes, size_t(m_cell->stored)) == 0;
    QByteArray& buffer = scratch();
    const Cell* packed = m_cell->packed ? m_cell : other.m_cell;
    const Cell* plain = m_cell->packed ? other.m_cell : m_cell;
    const bool same = packed->view(buffer, packed->size) == QByteArrayView(plain->bytes, plain->size);
    keepSmall(buffer);
    return same;
}

qsizetype PackedBody::plainBytes()
{
    return plainHeld.load(std::memory_order_relaxed);
}

qsizetype PackedBody::setPlainAllowance(qsizetype bytes)
{
    return plainAllowance.exchange(bytes < 0 ? kPlainAllowance : bytes, std::memory_order_relaxed);
}

PackedBody::Rescan::Rescan()
    : m_lent(plainHeld.load(std::memory_order_relaxed))
{
    plainAllowance.fetch_add(m_lent, std::memory_order_relaxed);
}

PackedBody::Rescan::~Rescan()
{
    plainAllowance.fetch_sub(m_lent, std::memory_order_relaxed);
}

} // namespace tollvane
