#include "settings/views/SupportReport.h"

#include "accounts/AuthService.h"
#include "design/L10n.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/DiagnosticBundle.h"
#include "diagnostics/FeedbackSource.h"
#include "diagnostics/MarrowbeckLog.h"
#include "foundation/MainThread.h"
#include "services/AppVersion.h"
#include "services/Prefs.h"
#include "speech/LanguageCatalog.h"
#include "vault/VaultLocation.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

namespace tollvane {

namespace {

QString flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QMap<QString, QString> SupportReport::settingsSnapshot()
{
    return {
        {QStringLiteral("analytics_opt_out"), flag(Prefs::analyticsOptOut())},
        {QStringLiteral("app_language"),
            Prefs::appLanguage().value_or(LanguageCatalog::defaultSelection(Prefs::systemLanguageCode()))},
        {QStringLiteral("appearance"), Prefs::appearance()},
        {QStringLiteral("bias_transcription"), flag(Prefs::biasTranscription())},
        {QStringLiteral("cleanup_provider"), Prefs::cleanupProvider()},
        {QStringLiteral("group_by_topic"), flag(Prefs::groupByTopic())},
        {QStringLiteral("save_to_vault"), flag(Prefs::saveToVault())},
        {QStringLiteral("use_claude"), flag(Prefs::useClaude())},
        {QStringLiteral("voice_model"), Prefs::model()},
    };
}

QStringList SupportReport::noteNames()
{
    QStringList names;
    const std::optional<QString> root = VaultLocation::root();
    if (!root)
        return names;
    QDirIterator it(*root, {QStringLiteral("*.md"), QStringLiteral("*.mdlock")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext() && names.size() < maxNoteNames)
        names << QFileInfo(it.next()).completeBaseName();
    return names;
}

QStringList SupportReport::recentScrubbedLogLines()
{
    const QStringList names = noteNames();
    QStringList lines = DiagnosticBundle::recentLogLines(MarrowbeckLog::url());
    for (QString& line : lines)
        line = DiagnosticBundle::withoutNoteNames(line, names);
    return lines;
}

QString SupportReport::buildDiagnosticBundle()
{
    DiagnosticBundle::Contents contents;
    contents.appVersion = AppVersion::shortVersion();
    contents.osVersion = FeedbackSource::currentOSVersion().value_or(QStringLiteral("unknown"));
    contents.locale = QLocale().name();
    contents.settings = settingsSnapshot();
    contents.logTail = recentScrubbedLogLines();
    return DiagnosticBundle::text(contents);
}

void SupportReport::sendProblemReport(AuthService& auth, const QString& bundleText, const QString& description,
    std::function<void(bool)> done, std::function<void(const QUuid&)> incidentUsed)
{
    // Every call is a new incident, so a retry after a failure never lands on the bundle of the last try.
    const QUuid incident = QUuid::createUuid();
    if (incidentUsed)
        incidentUsed(incident);
    const QString message = DiagnosticBundle::reportMessage(description,
        L10n::string(QStringLiteral("settings.support.no_description"), QStringLiteral("Settings"),
            QStringLiteral("(no description)")));
    QPointer<AuthService> service(&auth);
    auth.uploadDiagnostic(bundleText.toUtf8(), incident, [service, incident, message, done](bool uploaded) {
        if (!uploaded || !service) {
            done(false);
            return;
        }
        FeedbackSource::submit(service->client(), service->currentUserID(), FeedbackKind::problem, message, incident,
            [incident, done](bool filed) {
                MainThread::async([incident, done, filed] {
                    if (filed && Analytics::shared().isConfigured())
                        Analytics::shared().capture(
                            AnalyticsEvent::problemReported(incident.toString(QUuid::WithoutBraces).toUpper()));
                    done(filed);
                });
            });
    });
}

void SupportReport::sendFeedback(
    AuthService& auth, FeedbackKind kind, const QString& message, std::function<void(bool)> done)
{
    FeedbackSource::submit(auth.client(), auth.currentUserID(), kind, message, std::nullopt,
        [done = std::move(done)](bool ok) { MainThread::async([done, ok] { done(ok); }); });
}

} // namespace tollvane
