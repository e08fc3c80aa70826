#pragma once
#include <QString>
#include <functional>

namespace tollvane {

class SerialQueue;

// The application's plain-text log, Marrowbeck.log in the log folder. write() only stamps the time and queues;
// formatting, the system-log echo, rotation and file access all run on mutationQueue(), so lines of one thread
// reach the file in call order and a failing file never reaches a caller.
struct MarrowbeckLog {
    static constexpr qint64 capBytes = 5 * 1024 * 1024;
    static constexpr qint64 keepBytes = 1024 * 1024;
    static constexpr const char* queueLabel = "com.omberlyn.tollvane.marrowbeckLog";

    // The log file; its folder is created on first use.
    static const QString& url();
    static SerialQueue& mutationQueue();

    // "yyyy-MM-dd HH:mm:ss.SSS" local time of the call, a blank, the message, a line feed. Any thread.
    static void write(const QString& message);
    // Returns once every line written before the call is in the file. Termination calls it before exiting; the
    // application object's end drains the queue too, before Qt's globals go.
    static void flush();

    // Receives each message once, on the queue, as the system-log copy. Defaults to syslog; set before the
    // first write (tests capture it).
    using Echo = std::function<void(const QString& message)>;
    static void setSystemLogEcho(Echo echo);
};

} // namespace tollvane
