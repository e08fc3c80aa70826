// Fuzz entry for the JSON side values of the sidebar: custom notebooks, note statuses, pins, folder icons and
// expanded folders. Each input is stored under every one of their keys and loaded back; what loads must store and
// load again unchanged.
#include "platform/settings/MemoryUserDefaults.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/ExpandedFolderState.h"
#include "vault/folders/FolderIconState.h"
#include "vault/folders/NoteStatusStore.h"
#include "vault/folders/PinnedNotesState.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tollvane;

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "sidebar files fuzz: broken invariant: %s\n", what);
        std::abort();
    }
}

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
    return 0;
}
