#pragma once
#include <QPoint>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

namespace tollvane {

// Floating panels (the dictation bar "hud", the meeting indicator "meeting") that the user drags by their
// background and that come back where they were, as long as that spot is still on an attached screen.
//
// Stored under "panelOrigin." + id as "{x, y}": the panel's top-left corner in global coordinates, rounded to
// whole points, halves away from zero. (Qt measures from the top-left; the frame's top-left is what Qt moves.)
// Main thread only.
struct PanelPersistence {
    static QString key(const QString& id);
    // Dragging by the background moves the panel and saves where it goes; a move by the program is not saved (a
    // panel that changes its size keeps the user's place, not one it moved itself to).
    static void makeDraggable(QWidget* panel, const QString& id);
    // The saved origin when it still puts a panel of the current size on a screen's available area.
    static std::optional<QPoint> savedOrigin(const QWidget* panel, const QString& id);

    static QString formatPoint(double x, double y);
    // Not in point notation: (0, 0).
    static QPoint parsePoint(const QString& text);
    static bool isVisible(const QPoint& origin, const QSize& size);
};

} // namespace tollvane
