#pragma once
#include <QHash>
#include <QImage>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace tollvane {

// The identity of an image file's current contents: a changed file gets a new key and is decoded afresh.
struct ImageEmbedCacheKey {
    QString path;
    qint64 sizeBytes = 0;
    qint64 modifiedNanoseconds = 0;
    bool operator==(const ImageEmbedCacheKey&) const = default;

    // One stat call, following symbolic links; none for a missing file, a directory or a non-file URL.
    static std::optional<ImageEmbedCacheKey> stat(const QUrl& url);
};

inline size_t qHash(const ImageEmbedCacheKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.path, key.sizeBytes, key.modifiedNanoseconds);
}

// A least-recently-used map whose capacity is a budget of bytes. Not locked: one owner, main thread.
template<class Key, class Value>
class ByteBudgetLRU {
public:
    struct Entry {
        Value value;
        qint64 bytes = 0;
    };

    explicit ByteBudgetLRU(qint64 byteBudget)
        : m_byteBudget(byteBudget)
    {
    }

    const Value* value(const Key& key)
    {
        auto it = m_storage.find(key);
        if (it == m_storage.end())
            return nullptr;
        touch(key);
        return &it->value;
    }
    bool contains(const Key& key) const { return m_storage.contains(key); }

    void set(const Key& key, Value value, qint64 bytes)
    {
        remove(key);
        const qint64 cost = std::max<qint64>(bytes, 1);
        if (cost > m_byteBudget) {
            ++m_refusedCount;
            return;
        }
        while (m_totalBytes + cost > m_byteBudget && !m_order.empty()) {
            const Key oldest = m_order.front();
            m_order.erase(m_order.begin());
            m_totalBytes -= m_storage.value(oldest).bytes;
            m_storage.remove(oldest);
            ++m_evictionCount;
        }
        m_storage.insert(key, Entry {std::move(value), cost});
        m_order.push_back(key);
        m_totalBytes += cost;
    }

    qint64 byteBudget() const { return m_byteBudget; }
    qint64 totalBytes() const { return m_totalBytes; }
    qint64 evictionCount() const { return m_evictionCount; }
    qint64 refusedCount() const { return m_refusedCount; }
    // Least recently used first.
    const std::vector<Key>& order() const { return m_order; }
    qint64 bytes(const Key& key) const { return m_storage.value(key).bytes; }

private:
    void touch(const Key& key)
    {
        auto it = std::find(m_order.begin(), m_order.end(), key);
        if (it != m_order.end())
            m_order.erase(it);
        m_order.push_back(key);
    }
    void remove(const Key& key)
    {
        auto it = m_storage.find(key);
        if (it == m_storage.end())
            return;
        m_totalBytes -= it->bytes;
        m_storage.erase(it);
        m_order.erase(std::find(m_order.begin(), m_order.end(), key));
    }

    qint64 m_byteBudget = 0;
    QHash<Key, Entry> m_storage;
    std::vector<Key> m_order;
    qint64 m_totalBytes = 0;
    qint64 m_evictionCount = 0;
    qint64 m_refusedCount = 0;
};

// Decoded embed images under a byte budget, keyed by file contents, shared by the reader and the editor.
// A file that fails to decode is remembered (at 1,024 bytes) until it changes. Main thread.
template<class Image>
class ReaderImageEmbedCache {
public:
    using Stat = std::function<std::optional<ImageEmbedCacheKey>(const QUrl&)>;
    using Decode = std::function<std::optional<Image>(const QUrl&)>;
    using ByteCost = std::function<qint64(const Image&)>;

    ReaderImageEmbedCache(qint64 byteBudget, Stat stat, Decode decode, ByteCost byteCost)
        : m_memo(byteBudget)
        , m_stat(stat ? std::move(stat) : Stat(&ImageEmbedCacheKey::stat))
        , m_decode(std::move(decode))
        , m_byteCost(std::move(byteCost))
    {
    }

    std::optional<Image> image(const std::optional<QUrl>& url)
    {
        if (!url)
            return std::nullopt;
        ++m_statCount;
        const auto key = m_stat(*url);
        if (!key)
            return std::nullopt;
        if (const auto* stored = m_memo.value(*key))
            return *stored;
        ++m_decodeCount;
        std::optional<Image> decoded = m_decode(*url);
        const qint64 cost = decoded ? m_byteCost(*decoded) : 1024;
        m_memo.set(*key, decoded, cost);
        return decoded;
    }

    const ByteBudgetLRU<ImageEmbedCacheKey, std::optional<Image>>& memo() const { return m_memo; }
    qint64 statCount() const { return m_statCount; }
    qint64 decodeCount() const { return m_decodeCount; }

private:
    ByteBudgetLRU<ImageEmbedCacheKey, std::optional<Image>> m_memo;
    Stat m_stat;
    Decode m_decode;
    ByteCost m_byteCost;
    qint64 m_statCount = 0;
    qint64 m_decodeCount = 0;
};

// The platform image functions of the embed cache, over QImage.
struct ReaderImageEmbedDecode {
    static constexpr qint64 byteBudget = 64LL * 1024 * 1024;
    static std::optional<QImage> decode(const QUrl& url);
    // Four bytes per pixel, at least 1; capped so the product never overflows (such an image is over budget).
    static qint64 byteCost(const QImage& image);
    static qint64 byteCost(qint64 pixelsWide, qint64 pixelsHigh);
    static ReaderImageEmbedCache<QImage> makeCache();
};

} // namespace tollvane
