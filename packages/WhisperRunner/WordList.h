#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace whisper {

// The text tokens' byte strings where the model file stores them (each a 32-bit length, then its bytes),
// found by where each starts: the bytes are never copied, and a copy of the list shares its offsets.
class WordList {
public:
    WordList() = default;
    // starts[i] is the offset from base of word i's bytes, starts.back() where a further word's would be;
    // owner keeps base's memory alive.
    WordList(std::shared_ptr<const void> owner, const char* base, std::vector<std::uint32_t> starts)
        : m_owner(std::move(owner))
        , m_base(base)
        , m_starts(std::make_shared<const std::vector<std::uint32_t>>(std::move(starts)))
    {
    }
    // The same layout in memory of the list's own.
    static WordList fromWords(const std::vector<std::string>& words)
    {
        auto bytes = std::make_shared<std::string>();
        std::vector<std::uint32_t> starts;
        starts.reserve(words.size() + 1);
        for (const std::string& w : words) {
            const auto length = std::uint32_t(w.size());
            bytes->append(reinterpret_cast<const char*>(&length), 4);
            starts.push_back(std::uint32_t(bytes->size()));
            bytes->append(w);
        }
        starts.push_back(std::uint32_t(bytes->size() + 4));
        const char* base = bytes->data();
        return WordList(std::move(bytes), base, std::move(starts));
    }

    int size() const { return m_starts ? int(m_starts->size()) - 1 : 0; }
    std::string_view operator[](int i) const
    {
        const std::uint32_t start = (*m_starts)[std::size_t(i)];
        return {m_base + start, (*m_starts)[std::size_t(i) + 1] - 4 - start};
    }

private:
    std::shared_ptr<const void> m_owner;
    const char* m_base = nullptr;
    std::shared_ptr<const std::vector<std::uint32_t>> m_starts;
};

} // namespace whisper
