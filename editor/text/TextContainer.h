#pragma once
#include <QList>
#include <QRectF>
#include <QSizeF>

namespace tollvane {

class LayoutManager;

// The region text is laid out in: a width (the height is unbounded in practice), the padding at both ends of
// every line fragment, and exclusion rectangles that lines flow around. Coordinates are container coordinates,
// with (0, 0) at the container's top-left. Every change invalidates the owning layout manager's layout.
class TextContainer {
public:
    static constexpr qreal defaultLineFragmentPadding = 5;

    QSizeF size() const { return m_size; }
    void setSize(const QSizeF& size);
    qreal width() const { return m_size.width(); }

    qreal lineFragmentPadding() const { return m_padding; }
    void setLineFragmentPadding(qreal padding);

    const QList<QRectF>& exclusionRects() const { return m_exclusions; }
    void setExclusionRects(const QList<QRectF>& rects);

    // Whether the owning view keeps the container as wide as itself minus its horizontal inset.
    bool widthTracksTextView() const { return m_tracksWidth; }
    void setWidthTracksTextView(bool tracks) { m_tracksWidth = tracks; }

    LayoutManager* layoutManager() const { return m_layoutManager; }

private:
    friend class LayoutManager;
    QSizeF m_size {0, 1e7};
    qreal m_padding = defaultLineFragmentPadding;
    QList<QRectF> m_exclusions;
    bool m_tracksWidth = true;
    LayoutManager* m_layoutManager = nullptr;
};

} // namespace tollvane
