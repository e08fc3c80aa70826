#include "diagnostics/TraceStageTimer.h"

#include <cmath>

namespace tollvane {

QList<TraceStage> TraceStageTimer::stages(const QList<Mark>& marks)
{
    QList<TraceStage> out;
    for (qsizetype i = 1; i < marks.size(); ++i) {
        const std::chrono::duration<double> seconds = marks[i].at - marks[i - 1].at;
        out.append({marks[i].name, qint64(std::round(seconds.count() * 1000.0))});
    }
    return out;
}

} // namespace tollvane
