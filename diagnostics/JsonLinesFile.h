#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace tollvane {

class SerialQueue;

// File steps shared by the JSON Lines stores. Every failure is a result, never an exception or a log line.
struct JsonLinesFile {
    // Creates the folder with its parents; false when it does not exist afterwards.
    static bool ensureDir(const QString& dir);
    // Nothing when the file cannot be read (absent included).
    static std::optional<QByteArray> read(const QString& path);
    // Through the one atomic writer, owner-only: a failure leaves the old file whole.
    static bool writeAtomically(const QString& path, const QByteArray& bytes);
    // Adds `line` (which ends with a line feed) at the end. A new file is written atomically; an existing one
    // whose last line was cut short gets a line feed first, so two records never share a line.
    static bool appendLine(const QString& path, const QByteArray& line);
    // A store's serial queue, made once per label and kept for the process. It is registered with the
    // application's append queues, so termination waits for the write in progress.
    static SerialQueue& storeQueue(const char* label);
};

} // namespace tollvane
