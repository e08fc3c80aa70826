#include "vault/folders/NoteStatusStore.h"
#include "platform/settings/UserDefaults.h"
#include "vault/folders/StoredDefaultsData.h"

namespace tollvane {

NoteStatusStore& NoteStatusStore::shared()
{
    static NoteStatusStore* store = new NoteStatusStore(UserDefaults::standard());
    return *store;
}

NoteStatusStore::NoteStatusStore(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_list(NoteStatusList::decode(StoredDefaultsData::read(defaults, NoteStatusList::storageKey)))
{
}

std::optional<NoteStatusRefusal> NoteStatusStore::apply(const NoteStatusListResult& result)
{
    if (!result)
        return result.error();
    apply(result.value());
    return std::nullopt;
}

void NoteStatusStore::apply(const NoteStatuses& list)
{
    if (list == m_list)
        return;
    StoredDefaultsData::keepUnreadableCopy(m_defaults, NoteStatusList::storageKey, NoteStatusList::decodesWhole);
    StoredDefaultsData::write(m_defaults, NoteStatusList::storageKey, NoteStatusList::encode(list));
    m_list = list;
    emit listChanged();
}

} // namespace tollvane
