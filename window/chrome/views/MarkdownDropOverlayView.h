#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

namespace tollvane {

// The invitation over the whole window while Markdown files are dragged onto it: the canvas washed over and a
// dashed card with the title and subtitle. It takes no clicks and no drops, so the drop lands on the window.
class MarkdownDropOverlayView : public QWidget {
    Q_OBJECT
public:
    MarkdownDropOverlayView(ColorScheme scheme, QString title, QString subtitle, QWidget* parent = nullptr);
    const QString& title() const { return m_title; }
    const QString& subtitle() const { return m_subtitle; }
    // The card, centred in the overlay: the texts padded 44 across and 36 down.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont titleFont() const;
    QFont subtitleFont() const;

    ColorScheme m_scheme;
    QString m_title;
    QString m_subtitle;
};

} // namespace tollvane
