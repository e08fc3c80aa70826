#pragma once
#include <QStringList>

namespace tollvane {

// The settings' list of custom words, kept free of case-insensitive duplicates.
struct VocabularyListEdit {
    QStringList terms;

    // Appends each term parsed from the typed text unless the list already holds it in any case.
    void add(const QString& typed);

    // The first spelling of each term by its lower-cased form, in the original order.
    static QStringList dedupedCaseInsensitively(const QStringList& terms);
};

} // namespace tollvane
