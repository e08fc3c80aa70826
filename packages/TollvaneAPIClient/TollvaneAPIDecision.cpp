#include "packages/TollvaneAPIClient/TollvaneAPIDecision.h"

namespace apiclient {

QString toRaw(TollvaneAPIFailure failure)
{
    switch (failure) {
    case TollvaneAPIFailure::needsSignIn:
        return QStringLiteral("needsSignIn");
    case TollvaneAPIFailure::busy:
        return QStringLiteral("busy");
    case TollvaneAPIFailure::invalidRequest:
        return QStringLiteral("invalidRequest");
    case TollvaneAPIFailure::unreachable:
        return QStringLiteral("unreachable");
    }
    return QStringLiteral("unreachable");
}

TollvaneAPIDecision TollvaneAPIDecision::decide(int status, const std::optional<QString>&, int attempt)
{
    switch (status) {
    case 200:
        return use();
    case 400:
    case 415:
        return fail(TollvaneAPIFailure::invalidRequest);
    case 401:
        return attempt < maxAttempts ? retryAfterRefresh() : fail(TollvaneAPIFailure::needsSignIn);
    case 429:
        return fail(TollvaneAPIFailure::busy);
    default:
        return fail(TollvaneAPIFailure::unreachable); // 403, every other 2xx, 3xx, 5xx and 0
    }
}

TollvaneAPIDecision::HealthEffect TollvaneAPIDecision::healthEffect(const std::optional<TollvaneAPIFailure>& failure)
{
    if (!failure)
        return HealthEffect::healthy;
    switch (*failure) {
    case TollvaneAPIFailure::needsSignIn:
        return HealthEffect::needsSignIn;
    case TollvaneAPIFailure::busy:
    case TollvaneAPIFailure::invalidRequest:
        return HealthEffect::quiet;
    case TollvaneAPIFailure::unreachable:
        return HealthEffect::unreachable;
    }
    return HealthEffect::unreachable;
}

} // namespace apiclient
