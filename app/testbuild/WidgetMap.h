#pragma once
#include <QObject>
#include <QString>

class QTimer;

namespace tollvane {

// For tests that drive the test build from outside: with TOLLVANE_WIDGET_MAP naming a file, the application keeps
// in it, a few times a second, where its visible windows, widgets, list items, menu entries and note-list rows are
// on the screen, so a test can click and type at them through the X server as a person would. Without the variable
// nothing runs. The shipped program links none of this: the map holds every widget's text, notes and answers
// included. The map is made again only after something was painted, shown, moved or activated (and once a second
// regardless): describing every widget ten times a second cost the main thread more than the work it measured.
class WidgetMap : public QObject {
    Q_OBJECT
public:
    // Starts the map when the variable is set; none otherwise.
    static WidgetMap* installFromEnvironment(QObject* parent);

    // One line per thing shown, tab-separated: kind, window id, class, object name, name, text, x, y, width,
    // height (global pixels), state. The file ends with a line of the map's own main-thread time so far, in
    // nanoseconds (object "widgetMapCost"), so a bench can take the watching out of what it measures.
    static QString describe();
    // How much of an editor's text a line gives: its first characters, so a long note's end is not on the map.
    static constexpr int kTextShown = 400;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WidgetMap(QString path, QObject* parent);
    void write();

    QString m_path;
    QString m_last;
    QTimer* m_timer = nullptr;
    bool m_dirty = true;
    int m_idleTicks = 0;
    qint64 m_ownNs = 0;
};

} // namespace tollvane
