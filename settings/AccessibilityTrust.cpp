#include "settings/AccessibilityTrust.h"

namespace tollvane {

namespace {

AccessibilityTrust::Query& installed()
{
    static AccessibilityTrust::Query query;
    return query;
}

} // namespace

void AccessibilityTrust::setQuery(Query query)
{
    installed() = std::move(query);
}

bool AccessibilityTrust::isTrusted()
{
    const Query& query = installed();
    return query ? query() : true;
}

} // namespace tollvane
