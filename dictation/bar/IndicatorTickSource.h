#pragma once
#include "dictation/bar/BarScheduler.h"

#include <QObject>

namespace tollvane {

// One tick a second for whoever owns it (the bar's elapsed time, the meeting indicator's clock), from one chain of
// timers that lives as long as this object. Showing it calls `onTick` at once and then every second; hiding it
// stops the ticks; showing it again while shown changes nothing, so a redraw never adds a timer. Main thread only.
class IndicatorTickSource : public QObject {
    Q_OBJECT
public:
    explicit IndicatorTickSource(std::function<void(const QDateTime&)> onTick,
        BarScheduler& scheduler = BarScheduler::mainLoop(), QObject* parent = nullptr);

    void appear();
    void disappear();
    bool isShown() const { return m_shown; }

private:
    void arm();

    std::function<void(const QDateTime&)> m_onTick;
    BarScheduler& m_scheduler;
    bool m_shown = false;
    int m_generation = 0; // a pending tick of an earlier showing does nothing
};

} // namespace tollvane
