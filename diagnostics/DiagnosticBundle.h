#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

namespace tollvane {

// The guards a diagnostics bundle passes before it leaves the machine.
struct DiagnosticBundle {
    static const QStringList& forbiddenKeyMarkers(); // "token", "key", "password"
    static constexpr qsizetype logTailBytes = 64 * 1024;

    // Drops every setting whose name, lower-cased, contains a forbidden marker, and every setting whose value
    // holds a path or text the user wrote (valueLooksPrivate).
    static QMap<QString, QString> sanitizedSettings(const QMap<QString, QString>& settings);
    // A path (a token starting with "/" or "~/", a file URL, the home folder), anything the log scrubber would
    // blank (an e-mail address), or note-like text: a line break, more than 64 characters, or three or more
    // words. Identifiers, numbers, flags, model names and web addresses pass.
    static bool valueLooksPrivate(const QString& value);
    // The newest 64 KiB of the log at `path`, split into non-empty lines, each scrubbed; empty when unreadable.
    // Reads outside the log's queue, so a line being appended may show as a partial last line.
    static QStringList recentLogLines(const QString& path);
};

} // namespace tollvane
