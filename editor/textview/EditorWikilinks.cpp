#include "editor/textview/EditorWikilinks.h"

namespace tollvane {

std::optional<QString> TitleWikilinks::notePath(QStringView linkText) const
{
    QStringView title = linkText;
    if (const qsizetype bar = title.indexOf(u'|'); bar >= 0)
        title = title.first(bar);
    if (const qsizetype hash = title.indexOf(u'#'); hash >= 0)
        title = title.first(hash);
    title = title.trimmed();
    if (title.isEmpty())
        return std::nullopt;
    for (const VaultDoc& doc : m_docs)
        if (doc.title == title)
            return doc.path;
    return std::nullopt;
}

} // namespace tollvane
