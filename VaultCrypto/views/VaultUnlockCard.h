#pragma once
#include "design/ColorScheme.h"

#include <QColor>
#include <QFont>
#include <QString>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace tollvane {

// The shared frame of the unlock screens: the canvas colour behind everything and, centred on it, a Quiet card
// (inner padding 32, no hover) at most `maxWidth` wide with 32 around it; and the pieces its columns are made of.
struct VaultUnlockCard {
    static void install(QWidget* view, QWidget* content, int maxWidth, ColorScheme scheme);
    static QVBoxLayout* column(QWidget* page, int spacing);
    // 20 points, semibold, ink.
    static QLabel* title(const QString& text, ColorScheme scheme);
    // Callout size, soft, centred lines.
    static QLabel* body(const QString& text, int maxWidth, ColorScheme scheme);
    // Callout size, coral, centred, wrapping; hidden while empty.
    static QLabel* errorLine(int maxWidth, ColorScheme scheme);
    // A wrapping label of a page the note page shows, in `font` at `points` pixels.
    static QLabel* pageLabel(const QString& text, QFont font, double points, const QColor& color);
    // The column of a page the note page shows: at most 520 wide from the page's top leading corner, 24 margins.
    static QVBoxLayout* pageColumn(QWidget* page, int spacing);
    // A spinner (shown only while working) and the primary button, 8 apart, centred.
    static QHBoxLayout* buttonRow(QWidget* spinner, QWidget* button);
};

} // namespace tollvane
