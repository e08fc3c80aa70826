#include "dictation/bar/BarScheduler.h"

#include <QTimer>
#include <cmath>

namespace tollvane {

BarScheduler::~BarScheduler() = default;

namespace {
class MainLoopScheduler final : public BarScheduler {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    void after(double seconds, QObject* context, std::function<void()> action) override
    {
        QTimer::singleShot(
            int(std::lround(std::max(0.0, seconds) * 1000)), Qt::PreciseTimer, context, std::move(action));
    }
};
} // namespace

BarScheduler& BarScheduler::mainLoop()
{
    static MainLoopScheduler scheduler;
    return scheduler;
}

} // namespace tollvane
