#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace tollvane {

// A paragraph of the live transcript cut into sentences: after runs of ".", "!" or "?" (and the closing quotes or
// brackets after them) that a space or the end follows, but not after a common abbreviation or a dotted
// initialism ("Dr.", "U.S."). Pure; any thread.
struct CompanionSentenceSplit {
    struct Sentence {
        QString id; // the paragraph id, "#", the sentence's position: "12#0"
        QString text;
        bool operator==(const Sentence&) const = default;
    };
    static QStringList sentences(const QString& text);
    static QList<Sentence> sentences(const QString& text, int paragraphID);

    static bool isDottedInitialism(const QString& word);
};

} // namespace tollvane
