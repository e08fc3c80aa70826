#pragma once
#include <QByteArray>
#include <QDateTime>
#include <optional>

namespace tollvane {

// The decisions of "delete my account", apart from its effects: when a confirmation counts (three seconds after
// the explanation showed) and how the backend's answer reads. Pure; any thread.
struct AccountDeletionPlan {
    static constexpr double armingDelaySeconds = 3.0;

    struct Stage {
        enum class Case { idle, explaining, deleting, succeeded, failed };
        Case kind = Case::idle;
        QDateTime shownAt; // explaining
        qint64 diagnosticsRemoved = 0; // succeeded
        bool operator==(const Stage&) const = default;
        static Stage explaining(const QDateTime& at) { return {Case::explaining, at, 0}; }
        static Stage deleting() { return {Case::deleting, {}, 0}; }
        static Stage succeeded(qint64 n) { return {Case::succeeded, {}, n}; }
    };
    struct DeletionOutcome {
        bool success = false;
        qint64 diagnosticsRemoved = 0;
        bool operator==(const DeletionOutcome&) const = default;
        static DeletionOutcome failure() { return {}; }
    };

    // `deleting`, or nothing when the press must be ignored.
    static std::optional<Stage> confirm(const Stage& stage, const QDateTime& now);
    // Success only for 200 with a JSON object whose "deleted" is true; the count is "diagnosticsRemoved" or 0.
    static DeletionOutcome decode(int status, const std::optional<QByteArray>& body);
};

// The "create-device-grant" answer: "token_hash" when "ok" is true and the token not empty.
struct DeviceGrantFetch {
    static std::optional<QString> tokenHash(const std::optional<QByteArray>& body);
};

} // namespace tollvane
