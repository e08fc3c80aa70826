#pragma once
#include "diagnostics/TraceRecord.h"

#include <QList>
#include <QString>
#include <chrono>

namespace tollvane {

// Turns named time marks into the timed stages of a trace. Pure.
struct TraceStageTimer {
    using Clock = std::chrono::system_clock;

    struct Mark {
        QString name;
        Clock::time_point at;
        bool operator==(const Mark&) const = default;
        static Mark now(const QString& name) { return {name, Clock::now()}; }
    };

    // One stage per consecutive pair, named after the later mark, its milliseconds rounded half away from zero.
    static QList<TraceStage> stages(const QList<Mark>& marks);
};

} // namespace tollvane
