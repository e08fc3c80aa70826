#include "vault/PackedBody.h"

#include "foundation/BelowMainThread.h"

#include <QHashFunctions>
#include <lz4.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <thread>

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

enum State : unsigned char { plain, pending, packed };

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

// The plain bytes of bodies waiting to be packed, side by side in runs of their own. Kept among the notes' other
// values, the allocator's blocks they left once packed were holes of a couple of kilobytes between titles and
// paths that it could not give back: on a 100,000-note vault over a hundred megabytes for the life of the vault. A
// run is one mapping, aligned to its size so that a body finds its run from its address, and it goes back to the
// system whole once the last of its bodies is packed or freed.
class PlainRuns {
public:
    // The size of a huge page: a run filled in as one takes one fault and one page where 512 small ones took
    // most of the time of keeping the bodies.
    static constexpr size_t runBytes = size_t(2) << 20;
    // Larger bodies are few and take their own blocks, which the allocator does give back.
    static constexpr qsizetype largest = qsizetype(128) * 1024;

    static PlainRuns& shared()
    {
        static PlainRuns* runs = new PlainRuns; // never destroyed: bodies in static values may outlive it
        return *runs;
    }

    // A place for `size` bytes, or none when the body is too large or no run could be mapped.
    char* take(qsizetype size)
    {
        if (size > largest)
            return nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_open && m_used + size_t(size) <= runBytes)
                return place(size);
        }
        // Mapped outside the lock: filling in a run's pages takes long enough that the other readers would queue.
        Run* run = map();
        if (!run)
            return nullptr;
        std::lock_guard lock(m_mutex);
        if (m_open && m_used + size_t(size) <= runBytes) {
            // Another reader opened a run meanwhile: giving that one up for ours left it nearly empty and wholly
            // resident until its few bodies were packed, a run lost at almost every fill.
            give(run);
            return place(size);
        }
        if (m_open)
            give(m_open); // full: its bodies free it
        m_open = run;
        m_used = sizeof(Run);
        return place(size);
    }

    // Bytes that take() gave, no longer read.
    static void giveBack(const char* bytes)
    {
        give(reinterpret_cast<Run*>(reinterpret_cast<std::uintptr_t>(bytes) & ~(std::uintptr_t(runBytes) - 1)));
    }

    // The run being filled is let go once the packer has nothing left: its bodies then free it.
    void close()
    {
        std::lock_guard lock(m_mutex);
        if (m_open)
            give(std::exchange(m_open, nullptr));
    }

    std::atomic<qsizetype> mapped {0};

private:
    struct Run {
        std::atomic<qsizetype> live {1}; // the bodies in it, and one while it is being filled
    };

    // Under the lock, in the open run, which has room.
    char* place(qsizetype size)
    {
        char* at = reinterpret_cast<char*>(m_open) + m_used;
        m_used += size_t(size);
        m_open->live.fetch_add(1, std::memory_order_relaxed);
        return at;
    }

    static Run* map()
    {
        // Twice the size, then the unaligned ends let go.
        void* got = ::mmap(nullptr, 2 * runBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (got == MAP_FAILED)
            return nullptr;
        const auto start = reinterpret_cast<std::uintptr_t>(got);
        const std::uintptr_t aligned = (start + runBytes - 1) & ~(std::uintptr_t(runBytes) - 1);
        if (aligned > start)
            ::munmap(got, aligned - start);
        if (const std::uintptr_t tail = start + 2 * runBytes - (aligned + runBytes); tail > 0)
            ::munmap(reinterpret_cast<void*>(aligned + runBytes), tail);
        // Every page of the run is written: filled in by one call, not by a fault for each of them as the copies
        // reach it. Small pages: asking for huge ones made the first scan of a process, the launch's, a third
        // slower, as the kernel compacted memory to find them.
        ::madvise(reinterpret_cast<void*>(aligned), runBytes, MADV_POPULATE_WRITE);
        shared().mapped.fetch_add(qsizetype(runBytes), std::memory_order_relaxed);
        return new (reinterpret_cast<void*>(aligned)) Run;
    }

    static void give(Run* run)
    {
        if (run->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            run->~Run();
            ::munmap(run, runBytes);
            shared().mapped.fetch_sub(qsizetype(runBytes), std::memory_order_relaxed);
        }
    }

    std::mutex m_mutex;
    Run* m_open = nullptr;
    size_t m_used = 0;
};

} // namespace

// One body, shared by its copies. Plain and packed bytes never change; a pending body's plain bytes are replaced by
// the packed ones once, under the lock, and readers of a pending body copy them under it.
struct PackedBody::Cell {
    std::atomic<int> ref {1};
    std::atomic<unsigned char> state {plain};
    mutable std::atomic_flag lock = ATOMIC_FLAG_INIT;
    bool inRun = false; // the bytes are a pending body's in a plain run
    quint64 digest = 0;
    char* bytes = nullptr;
    qsizetype stored = 0; // bytes kept
    qsizetype size = 0; // bytes of UTF-8

    void lockBytes() const
    {
        while (lock.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlockBytes() const { lock.clear(std::memory_order_release); }

    static void freeBytes(char* bytes, bool inRun)
    {
        if (inRun)
            PlainRuns::giveBack(bytes);
        else
            std::free(bytes);
    }

    // The unpacked bytes: stable ones as they are, a packed or pending body's into `into`.
    QByteArrayView view(QByteArray& into, qsizetype count) const
    {
        count = std::clamp<qsizetype>(count, 0, size);
        unsigned char s = state.load(std::memory_order_acquire);
        if (s == pending) {
            lockBytes();
            s = state.load(std::memory_order_relaxed);
            if (s == pending)
                into = QByteArray(bytes, count);
            unlockBytes();
            if (s == pending)
                return into;
        }
        if (s == plain)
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
};

// The background thread that packs pending bodies, one at a time, at a low priority, and only while no Hold lives.
struct PackedBody::Packer {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Cell*> queue; // each holds a reference
    int holds = 0;
    bool busy = false;
    bool started = false;

    // Never destroyed: the thread may still run while the process exits.
    static Packer& shared()
    {
        static Packer* packer = new Packer;
        return *packer;
    }

    void add(Cell* cell)
    {
        cell->ref.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(mutex);
        queue.push_back(cell);
        if (!started) {
            started = true;
            std::thread([this] { run(); }).detach();
        }
        if (holds == 0)
            changed.notify_all();
    }

    void run()
    {
        // Below the windows' threads: packing frees memory, nobody waits for it.
        BelowMainThread::lower();
        QByteArray out;
        for (;;) {
            Cell* cell = nullptr;
            {
                std::unique_lock lock(mutex);
                busy = false;
                changed.notify_all();
                changed.wait(lock, [&] { return holds == 0 && !queue.empty(); });
                cell = queue.front();
                queue.pop_front();
                busy = true;
            }
            // A body nobody holds any more is not worth packing.
            if (cell->ref.load(std::memory_order_acquire) > 1) {
                const bool packs = pack(QByteArrayView(cell->bytes, cell->size), out);
                if (packs || cell->inRun) {
                    // One that does not pack leaves its run all the same, for a block of its own.
                    char* keptBytes = packs ? copyOf(out) : copyOf(QByteArrayView(cell->bytes, cell->size));
                    cell->lockBytes();
                    char* plainBytes = std::exchange(cell->bytes, keptBytes);
                    const bool wasInRun = std::exchange(cell->inRun, false);
                    cell->stored = packs ? out.size() : cell->size;
                    cell->state.store(packs ? packed : plain, std::memory_order_release);
                    cell->unlockBytes();
                    Cell::freeBytes(plainBytes, wasInRun);
                } else {
                    cell->state.store(plain, std::memory_order_release);
                }
                keepSmall(out);
            }
            release(cell);
            bool idle = false;
            {
                std::lock_guard lock(mutex);
                idle = queue.empty();
            }
            if (idle)
                PlainRuns::shared().close();
        }
    }

    static void release(Cell* cell)
    {
        if (cell->ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Cell::freeBytes(cell->bytes, cell->inRun);
            delete cell;
        }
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
        Packer::release(m_cell);
    m_cell = other.m_cell;
    return *this;
}

PackedBody& PackedBody::operator=(PackedBody&& other) noexcept
{
    if (this != &other) {
        if (m_cell)
            Packer::release(m_cell);
        m_cell = std::exchange(other.m_cell, nullptr);
    }
    return *this;
}

PackedBody::~PackedBody()
{
    if (m_cell)
        Packer::release(m_cell);
}

PackedBody PackedBody::make(QByteArrayView utf8, bool packNow)
{
    PackedBody body;
    if (utf8.isEmpty())
        return body;
    auto* cell = new Cell;
    body.m_cell = cell;
    cell->size = utf8.size();
    cell->digest = quint64(qHashBits(utf8.data(), size_t(utf8.size()), kDigestSeed));
    thread_local QByteArray out;
    const bool later = !packNow && utf8.size() >= packFrom && utf8.size() <= LZ4_MAX_INPUT_SIZE;
    if (packNow && pack(utf8, out)) {
        cell->bytes = copyOf(out);
        cell->stored = out.size();
        cell->state.store(packed, std::memory_order_relaxed);
    } else {
        cell->bytes = later ? PlainRuns::shared().take(utf8.size()) : nullptr;
        cell->inRun = cell->bytes != nullptr;
        if (cell->inRun)
            std::memcpy(cell->bytes, utf8.data(), size_t(utf8.size()));
        else
            cell->bytes = copyOf(utf8);
        cell->stored = utf8.size();
        cell->state.store(later ? pending : plain, std::memory_order_relaxed);
    }
    keepSmall(out);
    if (later)
        Packer::shared().add(cell);
    return body;
}

PackedBody PackedBody::fromText(const QString& text)
{
    return fromUtf8(text.toUtf8());
}

PackedBody PackedBody::fromUtf8(QByteArrayView utf8)
{
    return make(utf8, true);
}

PackedBody PackedBody::packedLater(QByteArrayView utf8)
{
    return make(utf8, false);
}

qsizetype PackedBody::size() const
{
    return m_cell ? m_cell->size : 0;
}

bool PackedBody::isPacked() const
{
    return m_cell && m_cell->state.load(std::memory_order_acquire) == packed;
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
    // One text packs to one block: two bodies settled alike compare as kept.
    const unsigned char a = m_cell->state.load(std::memory_order_acquire);
    const unsigned char b = other.m_cell->state.load(std::memory_order_acquire);
    if (a == b && a != pending)
        return m_cell->stored == other.m_cell->stored
            && std::memcmp(m_cell->bytes, other.m_cell->bytes, size_t(m_cell->stored)) == 0;
    QByteArray left, right;
    return view(left) == other.view(right);
}

qsizetype PackedBody::plainRunBytes()
{
    return PlainRuns::shared().mapped.load(std::memory_order_relaxed);
}

void PackedBody::finishPacking()
{
    Packer& packer = Packer::shared();
    std::unique_lock lock(packer.mutex);
    packer.changed.wait(lock, [&] { return packer.queue.empty() && !packer.busy; });
}

PackedBody::Hold::Hold()
{
    Packer& packer = Packer::shared();
    std::lock_guard lock(packer.mutex);
    ++packer.holds;
}

PackedBody::Hold::~Hold()
{
    Packer& packer = Packer::shared();
    std::lock_guard lock(packer.mutex);
    if (--packer.holds == 0)
        packer.changed.notify_all();
}

} // namespace tollvane
