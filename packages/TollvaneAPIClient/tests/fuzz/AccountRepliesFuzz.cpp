// Fuzz entry for the account replies the cloud access client and the text service's transport read: the vault
// lookup, a created key, pages of grants and of activity, error bodies, and the text service's output and error
// code. Any bytes give a value or nothing, never a crash; the same bytes always read the same way, every date read
// is a valid instant that writes and reads back, and an error code logged is short and plain.
#include "packages/TollvaneAPIClient/CloudGrantsClient.h"
#include "packages/TollvaneAPIClient/TollvaneAPIRequest.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace apiclient;
using tollvane::fuzz::require;

namespace {

void requireDate(const QDateTime& date)
{
    require(date.isValid(), "a date read is a valid instant");
    const auto again = CloudGrantsClient::parseDate(CloudGrantsClient::formatDate(date));
    require(again.has_value() && *again == date.addMSecs(-date.time().msec()), "a date read writes and reads back");
}

void requireDate(const std::optional<QDateTime>& date)
{
    if (date)
        requireDate(*date);
}

void requireGrant(const CloudGrantsClient::Grant& grant)
{
    require(!grant.id.isEmpty(), "a grant has an identifier");
    requireDate(grant.expiresAt);
    requireDate(grant.createdAt);
    requireDate(grant.lastUsedAt);
    requireDate(grant.revokedAt);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));

    const auto vault = CloudGrantsClient::decodeVault(body);
    require(vault == CloudGrantsClient::decodeVault(body), "the vault lookup read two ways");
    require(!vault || !vault->id || !vault->id->isEmpty(), "a vault found has an identifier");

    const auto created = CloudGrantsClient::decodeCreated(body);
    require(created == CloudGrantsClient::decodeCreated(body), "the created key read two ways");
    if (created) {
        require(!created->secret.isEmpty(), "a created key has its secret");
        requireGrant(created->grant);
    }

    const auto grants = CloudGrantsClient::decodeGrantPage(body);
    require(grants == CloudGrantsClient::decodeGrantPage(body), "the grant page read two ways");
    if (grants) {
        for (const auto& grant : grants->grants)
            requireGrant(grant);
    }

    const auto activity = CloudGrantsClient::decodeActivityPage(body);
    require(activity == CloudGrantsClient::decodeActivityPage(body), "the activity page read two ways");
    if (activity) {
        for (const auto& entry : activity->entries) {
            require(!entry.id.isEmpty(), "an activity entry has an identifier");
            requireDate(entry.at);
        }
    }

    for (const int status : {400, 401, 403, 404, 409, 429, 500}) {
        const CloudGrantsError error = CloudGrantsClient::mapError(status, body);
        require(error == CloudGrantsClient::mapError(status, body), "an error body read two ways");
        require(status != 401 || error.kind == CloudGrantsError::Kind::unauthorized, "401 always asks to sign in");
    }

    require(TollvaneAPIResponse::output(body) == TollvaneAPIResponse::output(body), "the output read two ways");
    const auto code = TollvaneAPIResponse::sanitizedErrorCode(TollvaneAPIResponse::errorCode(body));
    require(!code || code->size() <= TollvaneAPIResponse::maxErrorCodeLength, "a logged error code is short");
    return 0;
}
