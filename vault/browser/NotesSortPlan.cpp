#include "vault/browser/NotesSortPlan.h"

#include <algorithm>
#include <numeric>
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
    case NoteSortMode::title:
        return stableSorted(notes, [](const RankedNote& a, const RankedNote& b) {
            const int c = a.doc.title.compare(b.doc.title, Qt::CaseInsensitive);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        });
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
