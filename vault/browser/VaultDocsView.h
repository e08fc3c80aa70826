#pragma once
#include "vault/VaultDoc.h"

#include <iterator>
#include <memory>
#include <vector>

namespace tollvane {

// Notes named by where they stand in a list of docs that stays shared: a list of most of a vault costs one position
// a note where a list of its own copied each note (a dozen references on cold memory, a million times over).
class VaultDocsView {
public:
    VaultDocsView() = default;
    // Every note of `docs`, in its order.
    VaultDocsView(VaultDocs docs) // NOLINT(google-explicit-constructor): a list is the view of all of it
        : m_base(std::move(docs))
    {
    }
    // The notes of `base` at `at`, in that order.
    VaultDocsView(VaultDocs base, std::vector<qint32> at)
        : m_base(std::move(base))
        , m_at(std::make_shared<const std::vector<qint32>>(std::move(at)))
    {
    }

    qsizetype size() const { return m_at ? qsizetype(m_at->size()) : m_base.size(); }
    bool isEmpty() const { return size() == 0; }
    const VaultDoc& at(qsizetype i) const { return m_base.at(position(i)); }
    const VaultDoc& operator[](qsizetype i) const { return at(i); }
    const VaultDoc& first() const { return at(0); }
    // Where the note at `i` stands in the base.
    qsizetype position(qsizetype i) const { return m_at ? qsizetype((*m_at)[size_t(i)]) : i; }
    const VaultDocs& base() const { return m_base; }
    // The view is its base, whole and in order.
    bool isWhole() const { return !m_at; }
    // The same notes, from the same base at the same positions.
    bool sameAs(const VaultDocsView& other) const
    {
        return m_base.constData() == other.m_base.constData() && m_base.size() == other.m_base.size()
            && m_at == other.m_at;
    }
    // A list of its own: the base when whole, else a copy of each note.
    VaultDocs docs() const
    {
        if (!m_at)
            return m_base;
        VaultDocs out;
        out.reserve(size());
        for (const qint32 p : *m_at)
            out.append(m_base.at(p));
        return out;
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = VaultDoc;
        using difference_type = qsizetype;
        using pointer = const VaultDoc*;
        using reference = const VaultDoc&;
        const_iterator() = default;
        const_iterator(const VaultDocsView* view, qsizetype i)
            : m_view(view)
            , m_i(i)
        {
        }
        reference operator*() const { return m_view->at(m_i); }
        pointer operator->() const { return &m_view->at(m_i); }
        const_iterator& operator++()
        {
            ++m_i;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_i;
            return was;
        }
        bool operator==(const const_iterator& other) const { return m_i == other.m_i; }

    private:
        const VaultDocsView* m_view = nullptr;
        qsizetype m_i = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    VaultDocs m_base;
    std::shared_ptr<const std::vector<qint32>> m_at;
};

} // namespace tollvane
