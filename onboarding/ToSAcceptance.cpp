#include "onboarding/ToSAcceptance.h"
#include "diagnostics/ErrorReporter.h"
#include "onboarding/AccountService.h"
#include "platform/accounts/AccountsBackend.h"
#include "services/Prefs.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace tollvane {

namespace {

void clearPending()
{
    Prefs::setTosAcceptedAtPending(std::nullopt);
    Prefs::setTosAcceptedVersionPending(std::nullopt);
}

void send(AccountService& auth, const ToSSyncPlan::PendingRecord& record)
{
    auth.recordTosAcceptance(record.acceptedAt, record.version, [record](bool confirmed) {
        // A newer acceptance stored meanwhile is its own write's to clear.
        if (confirmed && ToSSyncPlan::storedRecord() == record)
            clearPending();
    });
}

} // namespace

QMap<QString, QString> ToSAcceptance::payload(const QDateTime& acceptedAt, const QString& version)
{
    return {
        {QStringLiteral("tos_accepted_at"), acceptedAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))},
        {QStringLiteral("tos_version"), version},
    };
}

void ToSAcceptance::writeToProfile(AccountsBackend& backend, const QString& userId, const QDateTime& acceptedAt,
    const QString& version, std::function<void(bool)> done)
{
    QJsonObject fields;
    const QMap<QString, QString> values = payload(acceptedAt, version);
    for (auto it = values.begin(); it != values.end(); ++it)
        fields.insert(it.key(), it.value());
    backend.update(QStringLiteral("profiles"), QStringLiteral("id"), userId,
        QJsonDocument(fields).toJson(QJsonDocument::Compact),
        [done = std::move(done)](Result<void, AccountsBackendError> outcome) {
            if (!outcome.isOk())
                ErrorReporter::report(ErrorArea::auth, QStringLiteral("tos_acceptance_failed"),
                    QStringLiteral("recording the terms acceptance failed: %1").arg(outcome.error().typeName()));
            done(outcome.isOk());
        });
}

std::optional<ToSSyncPlan::PendingRecord> ToSSyncPlan::pendingRecord(
    double storedAcceptedAt, const std::optional<QString>& storedVersion)
{
    if (storedAcceptedAt == 0)
        return std::nullopt;
    const QString version = storedVersion ? storedVersion->trimmed() : QString();
    return PendingRecord {QDateTime::fromMSecsSinceEpoch(qint64(storedAcceptedAt * 1000.0), Qt::UTC),
        version.isEmpty() ? QString::fromLatin1(ToSAcceptance::currentVersion) : version};
}

std::optional<ToSSyncPlan::PendingRecord> ToSSyncPlan::storedRecord()
{
    return pendingRecord(Prefs::tosAcceptedAtPending(), Prefs::tosAcceptedVersionPending());
}

void ToSSyncPlan::recordNewAcceptance(AccountService& auth, const QDateTime& acceptedAt)
{
    // Whole seconds: the stored record and the sent one must compare equal.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(acceptedAt.toSecsSinceEpoch(), Qt::UTC);
    Prefs::setTosAcceptedAtPending(at);
    Prefs::setTosAcceptedVersionPending(QString::fromLatin1(ToSAcceptance::currentVersion));
    send(auth, {at, QString::fromLatin1(ToSAcceptance::currentVersion)});
}

void ToSSyncPlan::retryPendingIfNeeded(AccountService& auth)
{
    const std::optional<PendingRecord> record = storedRecord();
    if (shouldSend(auth.isSignedIn(), record))
        send(auth, *record);
}

} // namespace tollvane
