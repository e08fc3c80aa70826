#pragma once
#include <QObject>

class QSocketNotifier;

namespace tollvane {

// Turns SIGTERM, SIGINT and SIGHUP (log-out, kill, Ctrl+C) into an orderly quit, so that termination runs
// and the queues are drained. The handler only writes to a socket; the quit happens on the main loop.
class UnixSignalQuit : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalQuit(QObject* parent = nullptr);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tollvane
