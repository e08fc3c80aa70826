#pragma once
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace tollvane {

class DropAwareTextView;

// The grey hints in the editor's empty blocks: the empty caret line's (a word of its own for a list item, to-do
// or quote), or every empty paragraph's; never in a code fence, under a toggle's ghost, while composing,
// unfocused or read-only. Read from the view each time; view coordinates.
class EmptyBlockHints {
public:
    struct Hint {
        QRectF band;
        double x = 0;
        QString text;
    };

    explicit EmptyBlockHints(const DropAwareTextView& view)
        : m_view(view)
    {
    }
    std::vector<Hint> hints() const;
    // One line's band (the empty last line's too), and its first-line indent.
    QRectF lineBand(int lineStart) const;
    double firstLineHeadIndent(int lineStart) const;
    void draw(QPainter& painter, const QRectF& dirtyRect) const;

private:
    const DropAwareTextView& m_view;
};

} // namespace tollvane
