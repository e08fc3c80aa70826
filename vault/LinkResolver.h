#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Maps titles a language model proposes onto titles that exist, so the links written into a new note point to
// real notes. Pure.
struct LinkResolver {
    // The lower-cased title reduced to letters, marks and digits.
    static QString normalize(const QString& title);
    // The first existing title equal ignoring case, else the first with the same normalized key.
    static std::optional<QString> resolve(const QString& proposed, const QStringList& existing);
    // Each proposal resolved (or kept, trimmed), without links to the note itself and without repeats that differ
    // only in case; the first spelling wins.
    static QStringList resolveAll(const QStringList& proposed, const QStringList& existing, const QString& selfTitle);
};

} // namespace tollvane
