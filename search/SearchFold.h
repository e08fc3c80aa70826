#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tollvane {

// How search compares text: case folded without locale, combining marks dropped after canonical decomposition,
// then composed again. Widths, punctuation and digits stay as they are. Pure, any thread.
struct SearchFold {
    static QString fold(const QString& text);
    // The same fold as UTF-8, written straight from the text.
    static QByteArray foldedUtf8(const QString& text);
    // The typed words, each folded.
    static QStringList terms(const QString& query);
};

// Whether a search is active, and the words it is made of.
struct SearchActivation {
    // Without leading and trailing white space (newlines included); inner white space stays.
    static QString normalized(const QString& query);
    // Split at every white-space character, empty pieces left out; a phrase in double quotes is one term.
    static QStringList terms(const QString& query);
};

// A query split into `tag:` filters (folded values, query order, repeats kept) and the remaining free text.
struct SearchQueryPlan {
    QStringList tags;
    QString text;
    bool operator==(const SearchQueryPlan&) const = default;

    static SearchQueryPlan parse(const QString& query);
};

} // namespace tollvane
