#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tollvane {

// Turns SIGTERM, SIGINT and SIGHUP (log-out, kill, Ctrl+C) into an orderly quit, so that termination runs
// and the queues are drained. The handler only writes to a socket; the quit happens on the main loop.
class UnixSignalQuit : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalQuit(QObject* parent = nullptr);
    // What the first signal does in place of an immediate quit (a meeting ends and saves first); a second signal
    // quits at once. Empty: quit at once.
    static void setHandler(std::function<void()> handler);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace tollvane
