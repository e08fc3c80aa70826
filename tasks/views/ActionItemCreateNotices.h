#pragma once
#include "design/ColorScheme.h"

#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace tollvane {

class ActionItemCreateModel;

// What became of submitted items, as slim rows: the problem row while a failed draft waits in the dialog ("Open
// draft"), a row per kept draft that could not be added (Restore, Dismiss) and a dimmed row per item still being
// added. Draws nothing with nothing to report. Main thread.
class ActionItemCreateNotices : public QWidget {
    Q_OBJECT
public:
    ActionItemCreateNotices(ActionItemCreateModel& model, ColorScheme scheme, QWidget* parent = nullptr);

private:
    void rebuild();

    ActionItemCreateModel& m_model;
    ColorScheme m_scheme;
    QVBoxLayout* m_rows;
    bool m_built = false;
    QStringList m_shows; // what the rows show now
};

} // namespace tollvane
