#pragma once
#include "services/PrefsTypes.h"
#include "vault/VaultDoc.h"

#include <QList>
#include <QString>

namespace tollvane {

// A note that passed the search, with how well it matched: 0 a title match, 1 a tag match, 2 a body match, 3 the
// rest. Every tier is 0 unless best match is in force.
struct RankedNote {
    VaultDoc doc;
    qint64 relevanceTier = 0;
    bool operator==(const RankedNote&) const = default;
};

// The order of the notes list for a sort mode. Pure; any thread.
namespace NotesSortPlan {

// Best match means nothing without search text: it falls back to recency then; other modes stay.
NoteSortMode effective(NoteSortMode mode, const QString& query);
// Recency keeps the input order (the vault's, newest first); title sorts A to Z ignoring case; relevance by tier.
// Every tie keeps the input order.
VaultDocs sorted(QList<RankedNote> notes, NoteSortMode mode);

} // namespace NotesSortPlan

} // namespace tollvane
