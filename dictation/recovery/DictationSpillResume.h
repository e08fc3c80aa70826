#pragma once
#include <QString>
#include <QStringList>

namespace tollvane {

// Splits an interrupted dictation's checkpoint body into its chunk texts and the count of spilled samples they
// cover (the last readable "<!-- covered-samples: N -->"), and joins the chunks with the re-transcribed tail.
struct DictationSpillResume {
    struct Parsed {
        QStringList chunkLines; // as they stand, without comment and blank lines
        qint64 coveredSamples = 0; // never negative
        bool operator==(const Parsed&) const = default;
    };

    static Parsed parse(const QString& body);
    static QString merged(const QStringList& chunkLines, const QString& recoveredTail);
};

} // namespace tollvane
