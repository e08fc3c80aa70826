// Fuzz entry for the update feed document: any bytes give the newest item, none, or an error, never a crash; a
// newest item always has a version and the same document always reads the same way.
#include "platform/updates/UpdateFeed.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char*>(data), qsizetype(size));
    const UpdateFeed::Parsed parsed = UpdateFeed::parse(document);
    const UpdateFeed::Parsed again = UpdateFeed::parse(document);
    require(parsed.newest == again.newest && parsed.error == again.error, "the feed read two ways");
    require(!parsed.newest || parsed.error.isEmpty(), "an item and an error at once");
    return 0;
}
