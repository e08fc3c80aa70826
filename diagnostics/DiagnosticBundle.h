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
    // A scrubbed log line with the names of the user's notes taken out as well: every note file name (a run ending
    // in ".md" or ".mdlock" after a colon, a quote or a bracket) and each of `noteNames` where it stands whole.
    static QString withoutNoteNames(const QString& line, const QStringList& noteNames);

    // What a bundle describes: the application and system versions, the locale, the settings as given (they pass
    // sanitizedSettings here) and the scrubbed log tail.
    struct Contents {
        QString appVersion = QStringLiteral("unknown");
        QString osVersion;
        QString locale;
        QMap<QString, QString> settings;
        QStringList logTail;
    };
    static constexpr int schemaVersion = 1;
    // The bundle's JSON text: one object, keys sorted at every level, indented, each "/" in a string written as
    // "\/". "{}" when the text cannot be made.
    static QString text(const Contents& contents);

    // The message a problem report files with its bundle: the description trimmed, `noDescription` when nothing
    // is left, at most 5,000 Unicode scalars.
    static QString reportMessage(const QString& description, const QString& noDescription);
};

} // namespace tollvane
