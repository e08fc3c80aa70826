#pragma once
#include "vault/VaultDoc.h"

#include <QStringList>

namespace tollvane {

// The tag vocabulary of docs already scanned: trimmed, lower-cased, without repeats, in plain order.
struct TagVocabulary {
    static QStringList derive(const VaultDocs& docs);
};

} // namespace tollvane
