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
    // The same hash going on from `state`, the hash of lines[0..from) (the offset basis for none).
    static quint64 linesHash(const QStringList& lines, qsizetype from, quint64 state);
    // The hash going on from `state` with one line at `index`.
    static quint64 lineHash(quint64 state, qsizetype index, QStringView line);
    static constexpr quint64 hashBasis = 0xcbf29ce484222325ULL;
    static ContentSignature signature(int lineCount, int lastLineLength, quint64 hash, const std::optional<QString>& tailPreview);
    static int characterCount(const QString& text);
};

// Which blocks of the live transcript get a time stamp above them. Pure.
struct CompanionTranscriptStampPlan {
    static QList<std::optional<QString>> stamps(const QList<std::optional<double>>& groupStartSeconds, double minimumGap);
    // The same, going on from the stamp before the first block (`last`), which ends as the last stamp given.
    static QList<std::optional<QString>> stamps(
        const QList<std::optional<double>>& groupStartSeconds, double minimumGap, std::optional<double>& last);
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

