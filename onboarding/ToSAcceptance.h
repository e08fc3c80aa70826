#pragma once
#include <QDateTime>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

class AccountService;
class AccountsBackend;

// The terms-of-service acceptance: the version in force and the two fields written to the user's profile row.
struct ToSAcceptance {
    static constexpr const char* currentVersion = "2026-07-17";
    // "tos_accepted_at" (UTC, seconds, "Z") and "tos_version".
    static QMap<QString, QString> payload(const QDateTime& acceptedAt, const QString& version);

    // The backend write of an account service: the fields on the "profiles" row whose "id" is `userId`. `done`
    // gets true once the backend confirmed it; a failure is reported under auth as "tos_acceptance_failed".
    static void writeToProfile(AccountsBackend& backend, const QString& userId, const QDateTime& acceptedAt,
        const QString& version, std::function<void(bool)> done);
};

// An acceptance is kept as a pending record in the preferences until the backend has confirmed it, and sent again
// at a later launch whose restored session is signed in.
struct ToSSyncPlan {
    struct PendingRecord {
        QDateTime acceptedAt;
        QString version;
        friend bool operator==(const PendingRecord&, const PendingRecord&) = default;
    };
    // Nothing for a stored time of 0; a blank or missing version is the current one.
    static std::optional<PendingRecord> pendingRecord(
        double storedAcceptedAt, const std::optional<QString>& storedVersion);
    static bool shouldSend(bool signedIn, const std::optional<PendingRecord>& record)
    {
        return signedIn && record.has_value();
    }

    // The pending record as stored now.
    static std::optional<PendingRecord> storedRecord();
    // Stores a new acceptance as pending (replacing an older one), then asks the service to write it; the record is
    // removed only after a confirmed write. Main thread.
    static void recordNewAcceptance(AccountService& auth, const QDateTime& acceptedAt);
    // The launch retry, once the session is restored: sends the stored record when signed in; otherwise nothing.
    static void retryPendingIfNeeded(AccountService& auth);
};

} // namespace tollvane
