#pragma once
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tollvane {

// A map that keeps its keys in insertion order (Swift's OrderedDictionary). Re-assigning a key keeps its
// place; removing one closes the gap. Key needs std::hash (QString has one through qHash in Qt 6).
template<typename K, typename V, typename Hash = std::hash<K>>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    std::size_t size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.empty(); }
    bool contains(const K& key) const { return m_index.count(key) != 0; }

    // Inserts at the end or replaces in place.
    void set(const K& key, V value)
    {
        if (auto it = m_index.find(key); it != m_index.end()) {
            m_entries[it->second].second = std::move(value);
            return;
        }
        m_index.emplace(key, m_entries.size());
        m_entries.emplace_back(key, std::move(value));
    }

    const V* find(const K& key) const
    {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &m_entries[it->second].second;
    }
    V* find(const K& key)
    {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &m_entries[it->second].second;
    }
    std::optional<V> value(const K& key) const
    {
        const V* v = find(key);
        return v ? std::optional<V>(*v) : std::nullopt;
    }

    bool remove(const K& key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return false;
        const std::size_t at = it->second;
        m_index.erase(it);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
        for (std::size_t i = at; i < m_entries.size(); ++i)
            m_index[m_entries[i].first] = i;
        return true;
    }

    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    std::vector<K> keys() const
    {
        std::vector<K> out;
        out.reserve(m_entries.size());
        for (const auto& e : m_entries)
            out.push_back(e.first);
        return out;
    }
    const Entry& at(std::size_t i) const { return m_entries[i]; }

    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
    std::unordered_map<K, std::size_t, Hash> m_index;
};

} // namespace tollvane
