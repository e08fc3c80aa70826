#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace tollvane {

// A cheap fingerprint of what the live transcript shows, so the view follows the newest line only when something
// new arrived. Pure.
struct MeetingTranscriptScroll {
    struct ContentSignature {
        int lineCount = 0;
        int lastLineLength = 0; // user-perceived characters
        quint64 linesHash = 0;
        int tailPreviewLength = 0;
        bool operator==(const ContentSignature&) const = default;
    };
    static ContentSignature signature(const QStringList& lines, const std::optional<QString>& tailPreview);
    // FNV-1a over each line's index (low 16 bits), a line feed and its UTF-8 bytes.
    static quint64 linesHash(const QStringList& lines);
    static int characterCount(const QString& text);
};

// Which blocks of the live transcript get a time stamp above them. Pure.
struct CompanionTranscriptStampPlan {
    static QList<std::optional<QString>> stamps(const QList<std::optional<double>>& groupStartSeconds, double minimumGap);
    // "%02d:%02d" of whole minutes and seconds; minutes are not wrapped into hours.
    static QString stampText(double seconds);
};

// What a live tail row shows, kept so that words once drawn as committed do not fall back to provisional while the
// recorder's text still begins with them.
struct CompanionTailStabilizer {
    struct Model {
        QString committed;
        QString provisional;
        bool operator==(const Model&) const = default;
    };
    static Model next(const Model& displayed, const QString& committedText, const QString& tail);
};

// The commit wave of a live row: promoted words move from the provisional grey to the end colour one after another.
struct CompanionTailWave {
    static constexpr double stagger = 0.04;
    static constexpr double fade = 0.18;
    static constexpr quint32 provisionalLight = 0x6B6966, provisionalDark = 0x88847A;
    static constexpr quint32 endLight = 0x141414, endDark = 0xFFFDF7;

    bool running = false;
    int promoStartIndex = 0;
    int promotingCount = 0;

    static double length(int count) { return count < 1 ? 0 : (count - 1) * stagger + fade; }
    // The colour of committed word `index` at `elapsed` seconds into the wave; none means the row's ink.
    std::optional<quint32> committedColor(int index, double elapsed, bool dark, bool reduceMotion) const;
    static quint32 mix(quint32 from, quint32 to, double fraction);
};

} // namespace tollvane

#include "meetings/companion/CompanionTranscriptRowParse.h"
#include "meetings/preview/LiveTailSplit.h"

#include <climits>

namespace tollvane {

// The companion's transcript as a flat list of rows, each with a stable id so a view keeps a row while its text
// grows: a centred time stamp, a speaker's eyebrow, a sentence bubble, or a live row of the newest paragraph.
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
    static QList<Item> items(const QStringList& lines, const QList<int>& lineIDs, const std::optional<QString>& tailPreview,
        const QList<std::optional<double>>& lineStartSeconds, const SteppedTail& stepped);
    static SteppedTail remember(const SteppedTail& stepped, const QStringList& lines, const QList<int>& lineIDs,
        const std::optional<QString>& tailPreview);
    static bool isBlank(const std::optional<QString>& preview);
};

} // namespace tollvane
