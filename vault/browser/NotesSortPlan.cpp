#include "vault/browser/NotesSortPlan.h"

#include <QStringView>

#include <algorithm>
#include <numeric>
#include <string_view>
#include <vector>

namespace tollvane::NotesSortPlan {

namespace {

// -1: a first, 1: b first, 0: no preference.
template<typename Compare> VaultDocs stableSorted(QList<RankedNote>& notes, Compare compare)
{
    std::vector<qsizetype> order(size_t(notes.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int c = compare(notes[a], notes[b]);
        return c != 0 ? c < 0 : a < b;
    });
    VaultDocs out;
    out.reserve(notes.size());
    for (qsizetype i : order)
        out.append(std::move(notes[i].doc));
    return out;
}

} // namespace

NoteSortMode effective(NoteSortMode mode, const QString& query)
{
    if (mode != NoteSortMode::relevance)
        return mode;
    return query.trimmed().isEmpty() ? NoteSortMode::recency : NoteSortMode::relevance;
}

VaultDocs sorted(QList<RankedNote> notes, NoteSortMode mode)
{
    switch (mode) {
    case NoteSortMode::title: {
        // Each title folded once, not twice per comparison: at 100,000 notes the compare's folding took a second.
        // A case-insensitive compare is an exact compare of the UTF-16 of the code points folded one by one. The
        // folded titles lie in one buffer, and the first four units of each sit beside its index, so most
        // comparisons read no title at all.
        std::vector<char16_t> units;
        std::vector<std::pair<qsizetype, qsizetype>> spans; // each title's start and length in `units`
        spans.reserve(size_t(notes.size()));
        for (const RankedNote& n : std::as_const(notes)) {
            const qsizetype start = qsizetype(units.size());
            const QString& title = n.doc.title;
            for (qsizetype k = 0; k < title.size(); ++k) {
                char32_t c = title[k].unicode();
                if (QChar::isHighSurrogate(c) && k + 1 < title.size() && title[k + 1].isLowSurrogate())
                    c = QChar::surrogateToUcs4(char16_t(c), title[++k].unicode());
                const char32_t f = QChar::toCaseFolded(c);
                if (QChar::requiresSurrogates(f)) {
                    units.push_back(QChar::highSurrogate(f));
                    units.push_back(QChar::lowSurrogate(f));
                } else {
                    units.push_back(char16_t(f));
                }
            }
            spans.emplace_back(start, qsizetype(units.size()) - start);
        }
        struct Key {
            quint64 prefix;
            qsizetype index;
        };
        std::vector<Key> keys;
        keys.reserve(spans.size());
        for (qsizetype i = 0; i < qsizetype(spans.size()); ++i) {
            // A unit past the end counts as below every unit, as a shorter title sorts first.
            quint64 prefix = 0;
            for (qsizetype k = 0; k < 4; ++k)
                prefix = (prefix << 16) | (k < spans[size_t(i)].second ? units[size_t(spans[size_t(i)].first + k)] : 0);
            keys.push_back({prefix, i});
        }
        const auto less = [&](const Key& a, const Key& b) {
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix;
            const auto [as, al] = spans[size_t(a.index)];
            const auto [bs, bl] = spans[size_t(b.index)];
            const int c = std::u16string_view(units.data() + as, size_t(al))
                              .compare(std::u16string_view(units.data() + bs, size_t(bl)));
            return c != 0 ? c < 0 : a.index < b.index;
        };
        std::sort(keys.begin(), keys.end(), less);
        VaultDocs out;
        out.reserve(notes.size());
        for (const Key& k : keys)
            out.append(std::move(notes[k.index].doc));
        return out;
    }
    case NoteSortMode::relevance:
        return stableSorted(notes, [](const RankedNote& a, const RankedNote& b) {
            if (a.relevanceTier == b.relevanceTier)
                return 0;
            return a.relevanceTier < b.relevanceTier ? -1 : 1;
        });
    case NoteSortMode::recency:
        break;
    }
    VaultDocs out;
    out.reserve(notes.size());
    for (RankedNote& n : notes)
        out.append(std::move(n.doc));
    return out;
}

} // namespace tollvane::NotesSortPlan
