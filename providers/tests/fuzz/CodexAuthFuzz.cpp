// Fuzz entry for what the ChatGPT sign-in reads from outside: the browser's callback request on the loopback
// listener, the token service's replies and the stored credential. Any bytes give a value or nothing, never a crash;
// a credential that decodes writes itself back to the same value.
#include "providers/CodexAuth.h"
#include "providers/CodexLogin.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto params = CodexLoginFlow::parseCallbackRequest(bytes);
    require(params == CodexLoginFlow::parseCallbackRequest(bytes), "the callback request read two ways");
    (void)CodexTokenReply::parse(bytes);
    if (const auto auth = CodexAuthJson::decode(bytes)) {
        const auto again = CodexAuthJson::decode(auth->encode());
        require(again.has_value() && *again == *auth, "a stored credential reads back as written");
    }
    return 0;
}
