#pragma once
#include <QDateTime>
#include <functional>

class QObject;

namespace tollvane {

// The bar's clock and its one-shot timers: the Qt event loop in the application, a clock a test moves by hand.
// A pending call is dropped when its context object is gone. Main thread only.
class BarScheduler {
public:
    virtual ~BarScheduler();
    virtual QDateTime now() const = 0;
    virtual void after(double seconds, QObject* context, std::function<void()> action) = 0;

    // QTimer single shots on the main thread and the system clock.
    static BarScheduler& mainLoop();
};

} // namespace tollvane
