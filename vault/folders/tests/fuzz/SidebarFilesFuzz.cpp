// Fuzz entry for the JSON side values of the sidebar (custom notebooks, note statuses, pins, folder icons, expanded
// folders) and a note's provenance sidecar file. Each input is stored under every one of their keys, and as the
// sidecar, and loaded back; what loads must store and load again unchanged.
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/fuzz/FuzzCheck.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/ExpandedFolderState.h"
#include "vault/folders/FolderIconState.h"
#include "vault/folders/NoteProvenanceSidecar.h"
#include "vault/folders/NoteStatusStore.h"
#include "vault/folders/PinnedNotesState.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace tollvane;
using tollvane::fuzz::require;

namespace {

template<typename State> void roundTrip(const QString& key, const QByteArray& bytes)
{
    MemoryUserDefaults defaults(QVariantMap {{key, bytes}});
    const State loaded = State::load(defaults);
    (void)State::decodesWhole(bytes);
    MemoryUserDefaults again(QVariantMap {{key, State::encode(loaded)}});
    require(State::load(again) == loaded, "a loaded state stores and loads unchanged");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    roundTrip<PinnedNotesState>(PinnedNotesState::storageKey, bytes);
    roundTrip<FolderIconState>(FolderIconState::storageKey, bytes);
    roundTrip<ExpandedFolderState>(ExpandedFolderState::storageKey, bytes);

    const auto decoded = CustomNotebookStore::decode(bytes);
    (void)decoded;
    MemoryUserDefaults notebooks(QVariantMap {{CustomNotebookStore::defaultKey, bytes}});
    const QList<CustomNotebook> loaded = CustomNotebookStore(notebooks, CustomNotebookStore::defaultKey).load();
    MemoryUserDefaults notebooksAgain(
        QVariantMap {{CustomNotebookStore::defaultKey, CustomNotebookStore::encode(loaded)}});
    require(CustomNotebookStore(notebooksAgain, CustomNotebookStore::defaultKey).load() == loaded,
        "loaded notebooks store and load unchanged");

    MemoryUserDefaults statuses(QVariantMap {{QStringLiteral("noteStatuses"), bytes}});
    const NoteStatusStore store(statuses);
    (void)store.list();

    static const QString note = [] {
        const QString dir = QDir::tempPath() + QStringLiteral("/tollvane-sidecar-fuzz-%1").arg(getpid());
        QDir().mkpath(dir);
        return dir + QStringLiteral("/Note.md");
    }();
    {
        QFile file(NoteProvenanceSidecar::path(note));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    static const vaultcrypto::VaultLockState unlocked = vaultcrypto::VaultLockState::unlocked(
        tollvane::SecureBytes(QByteArrayView("0123456789abcdef0123456789abcdef")));
    (void)NoteProvenanceSidecar::load(note, unlocked);
    const NoteProvenance provenance = NoteProvenanceSidecar::load(note, vaultcrypto::VaultLockState::plaintext());
    if (provenance != NoteProvenance()) {
        require(NoteProvenanceSidecar::save(provenance, note, vaultcrypto::VaultLockState::plaintext()),
            "a loaded provenance saves");
        require(NoteProvenanceSidecar::load(note, vaultcrypto::VaultLockState::plaintext()) == provenance,
            "a saved provenance loads unchanged");
    }
    return 0;
}
