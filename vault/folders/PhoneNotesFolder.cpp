#include "vault/folders/PhoneNotesFolder.h"
#include "vault/folders/FolderText.h"

namespace tollvane {

std::optional<int> PhoneNotesFolder::pinnedCount(
    bool scanned, const QStringList& folderIdentities, const QHash<QString, int>& memo)
{
    if (!scanned)
        return std::nullopt;
    const QString key = FolderText::nameKey(QStringLiteral("Phone Notes"));
    const auto underPhoneNotes = [&](const QString& identity) {
        const QStringList parts = FolderText::components(identity);
        return !parts.isEmpty() && FolderText::nameKey(parts.first()) == key;
    };
    bool exists = std::any_of(folderIdentities.begin(), folderIdentities.end(), underPhoneNotes);
    if (!exists)
        for (auto it = memo.begin(); it != memo.end() && !exists; ++it)
            exists = underPhoneNotes(it.key());
    if (!exists)
        return std::nullopt;
    int sum = 0;
    for (auto it = memo.begin(); it != memo.end(); ++it)
        if (underPhoneNotes(it.key()))
            sum += it.value();
    return sum;
}

} // namespace tollvane
