#pragma once
#include <QList>
#include <QRectF>
#include <QWidget>
#include <array>
#include <optional>

class QVariantAnimation;

namespace tollvane {

// The geometry of the five placeholder lines, in points from the top left.
struct NoteOpenSkeletonMetrics {
    static constexpr int lineCount = 5;
    static constexpr double lineSpacing = 8;
    static constexpr double top = 4;
    static constexpr double cornerRadius = 4;
    static constexpr double baseWidth = 720;
    static constexpr double widthFractions[lineCount] = {0.92, 0.78, 0.85, 0.6, 0.4};
    // The default line-fragment padding of a text container (5) plus 64.
    static constexpr double left = 5 + 64;
    // The 16-point system font's ascent, descent and leading, rounded up to a whole point.
    static double lineHeight();
    static QList<QRectF> lineRects();
};

// The shimmer: a soft highlight that sweeps the bars from left to right every 1.4 s, ease-in-ease-out.
struct NoteOpenShimmer {
    static constexpr int durationMs = 1400;
    // The highlight's three colour stops at a progress from 0 to 1: locations (-1, -0.5, 0) to (1, 1.5, 2).
    static std::array<double, 3> locations(double progress);
};

// Five placeholder lines shown while a note's editor is being built. With reduced motion they are static bars;
// otherwise they shimmer. Lines keep their positions and widths whatever the view's size. Main thread.
class NoteOpenSkeletonView : public QWidget {
    Q_OBJECT
public:
    explicit NoteOpenSkeletonView(bool animated, QWidget* parent = nullptr);

    bool isAnimated() const { return m_animated; }
    // 0 to 1 along the current sweep.
    double sweepProgress() const { return m_progress; }
    // Drawn over the editor fading in beneath it: the page's colour and the bars together at `opacity`, taking no
    // clicks. None draws the bars alone.
    void setVeil(std::optional<double> opacity);
    const std::optional<double>& veil() const { return m_veil; }

signals:
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_animated;
    double m_progress = 0;
    std::optional<double> m_veil;
    QVariantAnimation* m_sweep = nullptr;
};

} // namespace tollvane
