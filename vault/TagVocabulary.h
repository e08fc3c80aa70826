#pragma once
#include "vault/VaultDoc.h"

#include <QHash>
#include <QStringList>

namespace tollvane {

// The tag vocabulary of docs already scanned: trimmed, lower-cased, without repeats, in plain order.
struct TagVocabulary {
    static QStringList derive(const VaultDocs& docs);

    // The same kept up to date by the notes that come and go: a change of a few notes in a large vault touches
    // only theirs.
    class Counted {
    public:
        void reset(const VaultDocs& docs);
        void remove(const VaultDocs& gone);
        void add(const VaultDocs& come);
        const QStringList& vocabulary();

    private:
        QHash<QString, int> m_notesPerTag;
        QStringList m_sorted;
        bool m_keysChanged = true;
    };
};

} // namespace tollvane
