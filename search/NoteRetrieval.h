#pragma once
#include "vault/VaultDoc.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace tollvane {

// The tokenizer and English stop words that the copilot's retrieval and the retrieval digests share. Pure; the
// stop-word set is made once, thread-safely.
struct NoteRetrieval {
    struct RetrievedNote {
        QString title;
        QString path;
        QString folder;
        QString excerpt;
        double score = 0;
        bool operator==(const RetrievedNote&) const = default;
    };

    static const QSet<QString>& stopwords();
    // The text folded for case and diacritics, split at every character that is neither a letter nor a number.
    static QStringList tokens(const QString& text);
    // The tokens of an already folded text, as places in it, in order.
    static void forEachToken(QStringView folded, const std::function<void(QStringView)>& take);
    // The notes about a question, best first: capped, weighted counts of its content words in the title, tags,
    // project, folder and body; each with an excerpt around the first matching word and its open action items.
    static QList<RetrievedNote> rank(const QString& query, const VaultDocs& docs, int topK, int excerptChars);
    static QString excerpt(const VaultDoc& doc, const QStringList& terms, int excerptChars);
};

} // namespace tollvane
