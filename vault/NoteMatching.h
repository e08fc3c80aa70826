#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane::VaultLibrary {

// Whether a note fits a typed query, and the short line that shows why. Terms are the query split at white space
// (a quoted phrase is one term);
// a term is found in a text as a substring ignoring case and diacritics. Pure and safe on any thread.

// Every term is found in the title, the tags, the body or the file name; an empty query matches everything.
bool matches(
    const QString& query, const QString& title, const QStringList& tags, const QString& body, const QString& filename);
// An excerpt of the body around the earliest match, else "Match in title", "Tag: <tag>" or "Filename: <name>";
// one term is enough here. None for an empty query or no match.
std::optional<QString> matchContext(const QString& query, const QString& title, const QStringList& tags,
    const QString& body, const QString& filename, int contextChars);
// The excerpt around the earliest occurrence of any term in the body.
std::optional<QString> snippet(const QString& body, const QString& query, int contextChars);
// The body from `contextChars` before the range to `contextChars` after it, line breaks as spaces, blanks
// trimmed, "…" where it was cut.
QString snippet(const QString& body, qsizetype matchStart, qsizetype matchLength, int contextChars);

// The query's terms: split at white space, a phrase in double quotes kept whole (an unmatched quote is literal).
QStringList queryTerms(const QString& query);
// Terms back into a query that splits into the same terms (a phrase quoted again).
QString joinedQueryTerms(const QStringList& terms);

} // namespace tollvane::VaultLibrary
