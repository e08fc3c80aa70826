// Fuzz entry for the meeting checkpoint as launch finds it on disk (cut short by a kill, damaged, or written by an
// earlier version): any bytes decode to a checkpoint or nothing, never a crash, in a plain vault and in an unlocked
// encrypted one; the session read without the key is the decoded one's; a decoded checkpoint written again reads
// back the same.
#include "meetings/recorder/MeetingCheckpoint.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;
using vaultcrypto::VaultLockState;

namespace {

void roundTrip(const QByteArray& bytes, const VaultLockState& state)
{
    const std::optional<MeetingCheckpoint> decoded = MeetingCheckpoint::decode(bytes, state);
    if (!decoded)
        return;
    require(MeetingCheckpoint::sessionOf(bytes) == decoded->sessionID, "the session reads the same without the key");
    const std::optional<QByteArray> written = MeetingCheckpoint::encode(*decoded, state);
    require(written.has_value(), "a decoded checkpoint encodes");
    require(MeetingCheckpoint::decode(*written, state) == decoded, "a written checkpoint reads back the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const VaultLockState unlocked = VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x42')));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    roundTrip(bytes, VaultLockState::plaintext());
    roundTrip(bytes, unlocked);
    const auto whileLocked = MeetingCheckpoint::decode(bytes, VaultLockState::locked());
    const auto whileUnlocked = MeetingCheckpoint::decode(bytes, unlocked);
    require(!whileLocked || whileLocked == whileUnlocked, "a locked vault reads a checkpoint as the unlocked one does");
    return 0;
}
