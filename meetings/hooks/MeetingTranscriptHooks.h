#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace tollvane {

// Hands the transcript turn parser to the layers below that read meeting notes: the reader's find (turns grouped
// into display blocks), the note-open log line (whether a transcript has turns) and the provenance numbering.
// The application calls `install` once at start.
struct MeetingTranscriptHooks {
    static void install();

    // What each hook answers, for the tests and the installs alike.
    static QList<QStringList> findBlocks(const QString& transcript);
    static bool transcriptHasTurns(const QString& transcript);
};

} // namespace tollvane
