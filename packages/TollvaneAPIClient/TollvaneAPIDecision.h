#pragma once
#include <QString>
#include <optional>

namespace apiclient {

// Why a cloud call failed. Its text form (log lines) is the case name.
enum class TollvaneAPIFailure { needsSignIn, busy, invalidRequest, unreachable };

QString toRaw(TollvaneAPIFailure failure);

// What the client does with one reply of the cloud service.
struct TollvaneAPIDecision {
    enum class Kind { fail, use, retryAfterRefresh };
    // What a finished call says about the cloud provider's health.
    enum class HealthEffect { healthy, needsSignIn, quiet, unreachable };

    Kind kind = Kind::use;
    TollvaneAPIFailure failure = TollvaneAPIFailure::unreachable; // meaningful for `fail` only

    static TollvaneAPIDecision use() { return {Kind::use}; }
    static TollvaneAPIDecision retryAfterRefresh() { return {Kind::retryAfterRefresh}; }
    static TollvaneAPIDecision fail(TollvaneAPIFailure failure) { return {Kind::fail, failure}; }

    bool operator==(const TollvaneAPIDecision& other) const
    {
        return kind == other.kind && (kind != Kind::fail || failure == other.failure);
    }

    // The attempt number from which a refused token is final.
    static constexpr int maxAttempts = 2;

    // The status alone decides; the error code travels with the failure for the record.
    static TollvaneAPIDecision decide(int status, const std::optional<QString>& errorCode, int attempt);
    static HealthEffect healthEffect(const std::optional<TollvaneAPIFailure>& failure);
};

} // namespace apiclient
