#pragma once
#include "meetings/companion/views/CompanionTranscriptRowsPlan.h"

#include <QAbstractListModel>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <functional>

class QTimer;

namespace tollvane {

// The colours and bubble geometry of the companion's rows; the notes pane reads `soft`.
struct CompanionRowStyle {
    QColor canvas, ink, soft, faint, plate, plateMe;
    double bubbleRadius = 12, bubbleInnerRadius = 4, bubbleMaxWidthFraction = 0.82, fadeHeight = 18;
    static CompanionRowStyle forScheme(bool dark);
};

// The rows as an item model: a row keeps its place and its live state (what it shows, its commit wave) while its id
// stays, so a growing tail repaints in place instead of re-laying the list.
class CompanionTranscriptRowsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    struct LiveState {
        CompanionTailStabilizer::Model displayed;
        int paragraphID = INT_MIN;
        CompanionTailWave wave;
        qint64 waveStartMs = 0;
    };
    using Clock = std::function<qint64()>; // milliseconds, monotonic
    explicit CompanionTranscriptRowsModel(Clock clock = {}, QObject* parent = nullptr);

    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    // Off: every refresh plans all rows afresh (the incremental plan is checked against it).
    void setIncremental(bool incremental) { m_incremental = incremental; }
    bool reduceMotion() const { return m_reduceMotion; }
    // The shown lines, their keys, starts and the live preview.
    void setContent(const QStringList& lines, const QList<int>& ids, const std::optional<QString>& tailPreview,
        const QList<std::optional<double>>& starts);
    // The same, keeping the first `from` lines of the last content and replacing the rest with these (a live
    // refresh hands only what it appended).
    void replaceFrom(qsizetype from, const QStringList& lines, const QList<int>& ids,
        const std::optional<QString>& tailPreview, const QList<std::optional<double>>& starts);
    qsizetype lineCount() const { return m_lines.size(); }
    const QList<CompanionTranscriptRowsPlan::Item>& items() const { return m_items; }
    const LiveState* liveState(const QString& id) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Seconds into the wave of a live row, for the painter.
    double waveElapsed(const LiveState& state) const;
    bool waveRunning() const;
    // Ends the waves whose time is over; true when any still runs.
    bool settleWaves();
    // The row of the run whose key is `runID` (its stamp, eyebrow or first bubble), or -1.
    int rowOfRun(int runID) const;
    qint64 now() const;
    // The painter's measure of a row at a width, kept until the row changes: a relayout asks every row.
    std::optional<QSize> measured(int row, int width) const;
    void setMeasured(int row, int width, QSize size) const;

signals:
    void waveStarted();

private:
    void syncLive(const CompanionTranscriptRowsPlan::Item& item);
    Clock m_clock;
    QElapsedTimer m_elapsed;
    bool m_reduceMotion = false;
    QList<CompanionTranscriptRowsPlan::Item> m_items;
    struct Measure {
        int width = -1;
        QSize size;
    };
    mutable QList<Measure> m_measures; // parallel to the items
    QHash<QString, LiveState> m_live;
    CompanionTranscriptRowsPlan::SteppedTail m_stepped;
    CompanionTranscriptRowsPlan::SentenceCache m_sentences;
    void apply(qsizetype previousCount, qsizetype changed, const std::optional<QString>& tailPreview);
    QList<CompanionTranscriptRowsPlan::Item> plan(
        qsizetype previousCount, qsizetype changed, const std::optional<QString>& tailPreview, qsizetype& kept);
    bool m_incremental = true;
    QStringList m_lines;
    QList<int> m_ids;
    QList<std::optional<double>> m_starts;
    QList<int> m_runLines; // the first line of each planned run
    QList<CompanionTranscriptRowsPlan::RunMark> m_marks;
};

// The list of rows: "Me" on the right, the others on the left, a live row's committed words in ink and its
// provisional words grey, promoted words turning to ink one after another while a wave runs (and only then
// repainting on a frame clock).
class CompanionTranscriptRowsView final : public QListView {
    Q_OBJECT
public:
    explicit CompanionTranscriptRowsView(CompanionTranscriptRowsModel* model, QWidget* parent = nullptr);
    void setRowStyle(const CompanionRowStyle& style, bool dark);
    const CompanionRowStyle& rowStyle() const { return m_style; }
    bool dark() const { return m_dark; }
    bool frameClockRunning() const;
    // While following, every new layout ends at the bottom (rows grow in place, so the range changes after them).
    void setFollowing(bool following);
    bool following() const { return m_following; }
    // Puts this row at the top edge, now and, while the list is hidden behind another tab, once it is laid out.
    void jumpToRow(int row);
    int pendingJumpRow() const { return m_jumpRow; }

protected:
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CompanionTranscriptRowsModel* m_model;
    CompanionRowStyle m_style;
    bool m_dark = false;
    QTimer* m_frames = nullptr;
    bool m_following = true;
    int m_jumpRow = -1;
};

} // namespace tollvane
