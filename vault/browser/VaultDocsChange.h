#pragma once
#include "vault/VaultDoc.h"

#include <QMetaType>
#include <QStringList>

namespace tollvane {

// What one publish of the vault's notes changed, by path: the notes that came, went, or changed in place. Views
// update those rows instead of redoing the whole vault.
struct VaultDocsChange {
    QStringList added;
    QStringList removed;
    QStringList changed;

    bool isEmpty() const { return added.isEmpty() && removed.isEmpty() && changed.isEmpty(); }
    qsizetype size() const { return added.size() + removed.size() + changed.size(); }
    // Whether notes came or went (the counts and the order may move), not only changed in place.
    bool addsOrRemoves() const { return !added.isEmpty() || !removed.isEmpty(); }
    bool operator==(const VaultDocsChange&) const = default;

    // The difference of two publishes. Docs taken over from the previous scan share their text, so unchanged
    // notes compare in constant time.
    static VaultDocsChange between(const VaultDocs& before, const VaultDocs& after);
};

} // namespace tollvane

Q_DECLARE_METATYPE(tollvane::VaultDocsChange)
