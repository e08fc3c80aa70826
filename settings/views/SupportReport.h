#pragma once
#include "diagnostics/FeedbackKind.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>

namespace tollvane {

class AuthService;

// What the support pane sends: feedback rows, and a problem report, which is a diagnostic bundle uploaded under a
// fresh incident id followed by a problem row naming that id. Main thread; the answers come back on it.
struct SupportReport {
    // The nine settings the bundle describes, an unset preference as its default; not yet sanitized.
    static QMap<QString, QString> settingsSnapshot();
    static constexpr qsizetype maxNoteNames = 20000;
    // The names of the vault's notes (their file names without the extension), which the log tail never carries.
    static QStringList noteNames();
    // The scrubbed lines of the newest 64 KiB of the application log, without the vault's note names; empty when
    // it cannot be read.
    static QStringList recentScrubbedLogLines();
    // The bundle as it stands now: this machine, this version, the settings and the log tail.
    static QString buildDiagnosticBundle();

    // Uploads the bundle, then files the problem row with the same, new incident id; true when both reached the
    // backend. A failed upload files nothing. `incidentUsed` (when given) learns the id each call made.
    static void sendProblemReport(AuthService& auth, const QString& bundleText, const QString& description,
        std::function<void(bool)> done, std::function<void(const QUuid&)> incidentUsed = {});
    // A feedback row of `kind` with the message as typed.
    static void sendFeedback(
        AuthService& auth, FeedbackKind kind, const QString& message, std::function<void(bool)> done);
};

} // namespace tollvane
