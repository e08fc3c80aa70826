#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Live transcript lines into what the companion's rows draw: runs of one speaker label, cut into paragraphs at
// sentence ends once a paragraph has 160 characters, the live tail's provisional words set apart. Pure.
struct CompanionTranscriptRowParse {
    struct Paragraph {
        int id = 0; // the line id of its first line
        QString text; // its lines joined, label removed
        bool operator==(const Paragraph&) const = default;
    };
    struct Run {
        std::optional<QString> chip; // the label as it stood before ": ", none for unlabelled lines
        QList<Paragraph> paragraphs;
        int id() const { return paragraphs.isEmpty() ? -1 : paragraphs.constFirst().id; }
        bool operator==(const Run&) const = default;
    };
    struct RenderModel {
        QList<Run> runs;
        std::optional<QString> tail; // provisional text drawn after the last run
        bool operator==(const RenderModel&) const = default;
    };
    static constexpr int paragraphLength = 160;

    static bool isRecognizedLabel(const QString& label);
    static bool endsWithTerminalPunctuation(const QString& text);
    // Ids apply only when there are exactly as many as lines; otherwise a line's id is its position.
    static QList<Run> group(const QStringList& lines, const QList<int>& ids = {});
    static QString strippingMarkers(const QString& text);
    static RenderModel renderModel(
        const QStringList& lines, const QList<int>& ids, const std::optional<QString>& tailPreview);
    static QList<std::optional<double>> runStartSeconds(
        const QList<Run>& runs, const QList<int>& lineIDs, const QList<std::optional<double>>& startSeconds);
};

} // namespace tollvane
