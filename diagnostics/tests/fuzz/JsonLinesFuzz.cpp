// Fuzz entry for the JSON Lines stores of diagnostics: each line of an input is read as a run record, a trace, a
// consent evidence record and an evaluation capture, plain and as a sealed line. A record read back from its own
// line must equal itself, or the capped logs would rewrite what they keep.
#include "diagnostics/ConsentEvidenceLog.h"
#include "diagnostics/EvalCaptureLog.h"
#include "diagnostics/RunRecord.h"
#include "diagnostics/SealedJsonLine.h"
#include "diagnostics/TraceRecord.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

namespace {

template<typename Record> void readBack(const QByteArray& line)
{
    const auto record = Record::fromJson(line);
    if (!record)
        return;
    const auto again = Record::fromJson(record->toJson());
    require(again && *again == *record, "a record reads back from its own line");
}

template<> void readBack<TraceRecord>(const QByteArray& line)
{
    const auto record = TraceRecord::fromJson(line);
    if (!record)
        return;
    const auto json = record->toJson();
    if (!json)
        return;
    const auto again = TraceRecord::fromJson(*json);
    require(again && *again == *record, "a trace reads back from its own line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const vaultcrypto::VaultLockState states[] = {vaultcrypto::VaultLockState::plaintext(),
        vaultcrypto::VaultLockState::unlocked(
            tollvane::SecureBytes(QByteArrayView("0123456789abcdef0123456789abcdef")))};
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : vaultcrypto::SealedSidecar::splitLines(bytes)) {
        readBack<RunRecord>(line);
        readBack<TraceRecord>(line);
        readBack<ConsentEvidenceRecord>(line);
        readBack<EvalCaptureRecord>(line);
        for (const auto& state : states)
            (void)SealedJsonLine::decode(line, state);
    }
    return 0;
}
