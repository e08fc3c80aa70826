#pragma once
#include <QImage>
#include <QPainter>
#include <QString>

namespace tollvane::demo {

// The line the screenshot puts the caret on when it shows everything concealed.
inline constexpr int demoPlainLine = 21;

// The image the demo's embed shows: a framed diagram of three boxes, drawn here so no file is read.
inline QImage demoDiagram();

// A note with every block kind the editor styles, for the screenshot tests and the shot tool.
inline QString demoNote()
{
    return QStringLiteral("# Weekly review\n"
                          "We shipped the **restyle** pass, *tuned* `code spans` and linked [[Editor plan]].\n"
                          "## Lists\n"
                          "- A bullet item\n"
                          "1. First numbered\n"
                          "1. Second numbered\n"
                          "- [ ] A task to do\n"
                          "- [x] A task done\n"
                          "> A quote with [[Editor plan]] inside\n"
                          "---\n"
                          "> [!warning] Mind the step\n"
                          "> The callout's body line.\n"
                          "```\n"
                          "let answer = 42;\n"
                          "```\n"
                          "| Name | Value |\n"
                          "|---|---|\n"
                          "| one | 1 |\n"
                          "| two | a longer cell, long enough that it has to wrap in its column of the grid |\n"
                          "![[diagram.png]]\n"
                          "### \n"
                          "Plain closing line.");
}

inline QImage demoDiagram()
{
    QImage image(240, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(236, 242, 250));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(51, 126, 169), 2));
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(16 + i * 76, 40, 56, 40), 6, 6);
    p.drawLine(QPointF(72, 60), QPointF(92, 60));
    p.drawLine(QPointF(148, 60), QPointF(168, 60));
    return image;
}

} // namespace tollvane::demo
