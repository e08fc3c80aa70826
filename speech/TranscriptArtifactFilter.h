#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace tollvane {

// Removes the video-outro sentences that recognizers invent from silence ("thanks for watching",
// "please subscribe", ...) unless a neighbouring sentence shows the speaker really talks about a
// video or a channel. Returns its input unchanged whenever it is not sure.
struct TranscriptArtifactFilter {
    static QString stripArtifacts(const QString& text);

    // Sentences with their terminators and following white space; joined they give the text back.
    static QStringList splitSentences(const QString& text);

    // The non-candidate neighbours of sentence i: the one before, then the one after.
    static QStringList audienceWindow(
        qsizetype around, const QStringList& sentences, const std::vector<bool>& isCandidate);

    static bool isTerminator(QStringView character);
};

} // namespace tollvane
