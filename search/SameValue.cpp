#include "search/SameValue.h"

namespace tollvane {

bool SameValue::doc(const VaultDoc& a, const VaultDoc& b)
{
    // A field added to the note must be compared here too.
    static_assert(sizeof(VaultDoc) == 424 && sizeof(PaletteFold) == 40,
        "a note field was added or removed: compare it below as VaultDoc's equality does");
    const PaletteFold& pa = a.paletteFold;
    const PaletteFold& pb = b.paletteFold;
    return text(a.path, b.path) && a.body == b.body && text(a.title, b.title) && text(a.folder, b.folder)
        && text(a.tags, b.tags) && text(a.created, b.created) && text(a.project, b.project) && text(a.people, b.people)
        && text(a.aliases, b.aliases) && a.isLocked == b.isLocked && a.isDamaged == b.isDamaged
        && a.modified == b.modified && text(a.icon, b.icon) && text(a.createdBy, b.createdBy)
        && text(a.editedBy, b.editedBy) && text(a.status, b.status) && text(a.origin, b.origin)
        && text(a.filenameStem, b.filenameStem) && a.createdDate == b.createdDate
        && pa == pb;
}

} // namespace tollvane
