#include "diagnostics/FeedbackSource.h"

#include "diagnostics/ErrorReporter.h"
#include "diagnostics/JsonLine.h"
#include "platform/accounts/AccountsBackend.h"
#include "services/AppVersion.h"

#include <QSysInfo>

namespace tollvane {

namespace {

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString FeedbackSource::prefixScalars(const QString& text, qsizetype max)
{
    const QList<uint> scalars = text.toUcs4();
    if (scalars.size() <= max)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), max);
}

std::optional<QString> FeedbackSource::currentAppVersion()
{
    return AppVersion::shortVersion();
}

std::optional<QString> FeedbackSource::currentOSVersion()
{
    const QString version = QSysInfo::prettyProductName();
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

FeedbackSource::Row FeedbackSource::Row::make(const QUuid& userId, FeedbackKind kind, const QString& message,
    const std::optional<QString>& appVersion, const std::optional<QString>& osVersion,
    const std::optional<QUuid>& incidentId)
{
    Row row;
    row.userId = uuidText(userId);
    row.kind = toRaw(kind);
    row.message = message;
    if (appVersion)
        row.appVersion = prefixScalars(*appVersion, maxVersionScalars);
    if (osVersion)
        row.osVersion = prefixScalars(*osVersion, maxVersionScalars);
    if (incidentId)
        row.incidentId = uuidText(*incidentId);
    return row;
}

QByteArray FeedbackSource::Row::toJson() const
{
    return JsonLine()
        .add("user_id", userId)
        .add("kind", kind)
        .add("message", message)
        .addOptional("app_version", appVersion)
        .addOptional("os_version", osVersion)
        .addOptional("incident_id", incidentId)
        .bytes();
}

void FeedbackSource::submit(AccountsBackend& backend, const std::optional<QUuid>& userId, FeedbackKind kind,
    const QString& message, const std::optional<QUuid>& incidentId, std::function<void(bool)> done)
{
    if (!userId || userId->isNull()) {
        done(false);
        return;
    }
    const Row row = Row::make(*userId, kind, message, currentAppVersion(), currentOSVersion(), incidentId);
    backend.insert(
        QString::fromLatin1(table), row.toJson(), [done = std::move(done)](Result<void, AccountsBackendError> outcome) {
            if (outcome.isOk()) {
                done(true);
                return;
            }
            // The kind of failure only: no server text or user data enters the log.
            ErrorReporter::report(ErrorArea::support, QStringLiteral("feedback_insert_failed"),
                QStringLiteral("FeedbackSource.submit failed: ") + outcome.error().typeName());
            done(false);
        });
}

} // namespace tollvane
