#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The tail paragraph of the live transcript cut into sentence rows, each with the part that is committed and the
// part still provisional, so the companion can show which words are settled. Pure; any thread.
struct LiveTailSplit {
    struct Row {
        enum class Kind { sealed, provisional, fragment };
        QString id; // the paragraph id, "#", the sentence's index: "7#2"
        QString committed;
        QString provisional;
        Kind kind = Kind::sealed;
        bool operator==(const Row&) const = default;
    };
    struct Seal {
        bool shouldSeal = false;
        QList<Row> rows;
        bool operator==(const Seal&) const = default;
    };

    // A last sentence without a terminator is a fragment; a sentence with provisional words is provisional.
    static QList<Row> plan(const QString& committed, const QString& tail, int paragraphID);
    // Once a stepped text arrives, every row of the committed text alone.
    static Seal seal(const QString& committed, const std::optional<QString>& steppedText, int paragraphID);
};

struct LiveTailRowWave {
    // A sealed row never shows a preview; any other row shows one only when its provisional part has words.
    static bool previewIsEmpty(LiveTailSplit::Row::Kind kind, const QString& provisional);
};

} // namespace tollvane
