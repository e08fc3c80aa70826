#pragma once
#include <QSet>
#include <QString>
#include <QStringList>

namespace tollvane {

// The tokenizer and English stop words that the copilot's retrieval and the retrieval digests share. Pure; the
// stop-word set is made once, thread-safely.
struct NoteRetrieval {
    static const QSet<QString>& stopwords();
    // The text folded for case and diacritics, split at every character that is neither a letter nor a number.
    static QStringList tokens(const QString& text);
};

} // namespace tollvane
