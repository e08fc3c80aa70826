#pragma once
#include "diagnostics/FeedbackKind.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace tollvane {

class AccountsBackend;

// The one record a feedback message or problem report inserts into the accounts backend's "feedback" table.
struct FeedbackSource {
    static constexpr const char* table = "feedback";
    static constexpr qsizetype maxVersionScalars = 40;

    struct Row {
        QString userId; // upper-case UUID text
        QString kind;
        QString message; // exactly as typed
        std::optional<QString> appVersion;
        std::optional<QString> osVersion;
        std::optional<QString> incidentId; // upper-case UUID text

        // Keys "user_id", "kind", "message", "app_version", "os_version", "incident_id" in this order; absent
        // optionals are left out, no null is written.
        QByteArray toJson() const;
        static Row make(const QUuid& userId, FeedbackKind kind, const QString& message,
            const std::optional<QString>& appVersion, const std::optional<QString>& osVersion,
            const std::optional<QUuid>& incidentId);
    };

    // The first `max` Unicode scalars of `text`.
    static QString prefixScalars(const QString& text, qsizetype max);
    // The application's short version, and the operating system's version as the platform reports it.
    static std::optional<QString> currentAppVersion();
    static std::optional<QString> currentOSVersion();

    // Builds the row (versions taken now) and inserts it. Without a signed-in user nothing is sent and the answer
    // is false. A failed insert is reported once (support, "feedback_insert_failed", naming only the failure's
    // kind) and answered false; nothing is retried. `done` runs on the backend's owner thread.
    static void submit(AccountsBackend& backend, const std::optional<QUuid>& userId, FeedbackKind kind,
        const QString& message, const std::optional<QUuid>& incidentId, std::function<void(bool)> done);
};

} // namespace tollvane
