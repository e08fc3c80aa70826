#pragma once
#include "meetings/companion/CompanionRowsPlan.h"

#include "meetings/companion/CompanionSentenceSplit.h"
#include "meetings/companion/CompanionTranscriptRowParse.h"
#include "meetings/preview/LiveTailSplit.h"

#include <QHash>
#include <QPair>
#include <climits>

namespace tollvane {

// The companion's transcript as a flat list of rows, each with a stable id so a view keeps a row while its text
// grows: a centred time stamp, a speaker's eyebrow, a sentence bubble, or a live row of the newest paragraph. A
// live row and the bubble its sentence becomes share one id, so the row turns into the bubble in place.
struct CompanionTranscriptRowsPlan {
    struct Item {
        enum class Kind { stamp, eyebrow, bubble, live };
        Kind kind = Kind::bubble;
        QString id;
        bool isMe = false;
        QString text; // stamp, eyebrow and bubble
        QString committed, provisional; // live
        LiveTailSplit::Row::Kind rowKind = LiveTailSplit::Row::Kind::sealed;
        int paragraphID = -1;
        bool operator==(const Item&) const = default;
    };
    // The live paragraph remembered while provisional words show, so it finishes its wave once they go.
    struct SteppedTail {
        int paragraphID = INT_MIN;
        QString text;
        bool operator==(const SteppedTail&) const = default;
    };
    static constexpr double stampGap = 30;
    // Sentences of paragraphs already cut, by paragraph id: a refresh cuts only what changed.
    struct SentenceCache {
        QHash<int, QPair<QString, QList<CompanionSentenceSplit::Sentence>>> byParagraph;
        const QList<CompanionSentenceSplit::Sentence>& sentences(const QString& text, int paragraphID);
    };
    // Where each run's rows begin and the last stamp before it: a later plan may keep the rows of the runs before
    // one and plan only from there on.
    struct RunMark {
        int itemStart = 0;
        std::optional<double> stampBefore;
    };
    static QList<Item> items(const CompanionTranscriptRowParse::RenderModel& model, bool previewBlank,
        const QList<int>& lineIDs, const QList<std::optional<double>>& lineStartSeconds, const SteppedTail& stepped,
        SentenceCache* cache = nullptr, std::optional<double> stampBefore = std::nullopt,
        QList<RunMark>* marks = nullptr);
    static SteppedTail remember(
        const SteppedTail& stepped, const CompanionTranscriptRowParse::RenderModel& model, bool previewBlank);
    static QList<Item> items(const QStringList& lines, const QList<int>& lineIDs, const std::optional<QString>& tailPreview,
        const QList<std::optional<double>>& lineStartSeconds, const SteppedTail& stepped);
    static SteppedTail remember(const SteppedTail& stepped, const QStringList& lines, const QList<int>& lineIDs,
        const std::optional<QString>& tailPreview);
    static bool isBlank(const std::optional<QString>& preview);
};

} // namespace tollvane
