#pragma once
#include <QString>
#include <QStringList>

class QDateTime;

namespace tollvane {

// Where version copies of notes live and how they are named: "<stem>.<yyyyMMdd-HHmmss>.md" (or ".mdlock" when
// sealed) in the folder of the note's vault-relative path inside ".tollvane/versions". Pure; any thread.
struct NoteVersionStore {
    static QString versionsDirectory(const QString& vaultRoot, const QString& relativeDirectory);
    // The moment in UTC as "yyyyMMdd-HHmmss".
    static QString timestamp(const QDateTime& date);
    // The note's folder below the root joined with "/"; "" directly in the root or outside it.
    static QString relativeDirectory(const QString& notePath, const QString& vaultRoot);
    static bool isVersionTimestamp(const QString& text);
    // The names that are versions of the stem, newest first.
    static QStringList versions(const QStringList& names, const QString& stem);
};

} // namespace tollvane
