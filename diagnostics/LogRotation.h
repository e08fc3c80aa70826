#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

class SerialQueue;

// The capped append that the application log and the meeting-hook log share. Each append first cuts a file
// that has grown past the cap down to its newest bytes, then adds the new bytes at the end. File errors end
// the job silently; the next append tries again.
struct LogRotation {
    using Producer = std::function<std::optional<QByteArray>()>;

    // Schedules one job on `queue`: it calls `produce` there and, unless it yields nothing, rotates and appends.
    static void enqueueAppend(
        Producer produce, const QString& path, SerialQueue& queue, qint64 capBytes, qint64 keepBytes);
    // The same rotation and append, run on `queue` while the caller waits. Never call it from `queue` itself
    // expecting a wait: there it runs inline.
    static void rotateAndAppend(
        const QByteArray& data, const QString& path, SerialQueue& queue, qint64 capBytes, qint64 keepBytes);
    // Leaves a file of at most `capBytes` alone; a larger one is replaced atomically by its last `keepBytes`
    // bytes, cut at a UTF-8 character boundary.
    static void rotateFileIfNeeded(const QString& path, qint64 capBytes, qint64 keepBytes);

    // Appends to the file, creating it (and its folder) when it does not exist yet.
    static void append(const QByteArray& data, const QString& path);
};

} // namespace tollvane
