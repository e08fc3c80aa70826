// Fuzz entry for the live draft's recovery file as the next launch finds it (cut short by a crash, damaged, or
// written by another version): any bytes give a draft or nothing, never a crash, and a draft that reads writes
// itself back to the same draft.
#include "testing/fuzz/FuzzCheck.h"
#include "window/mainmodel/LiveDraft.h"

#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto record = LiveDraftRecovery::decode(bytes))
        require(LiveDraftRecovery::decode(LiveDraftRecovery::encode(*record)) == record, "a draft reads back as written");
    return 0;
}
