#include "window/sidebar/TagBrowser.h"

#include "vault/folders/FolderNoteCounts.h"
#include "window/sidebar/TagRules.h"

#include <QSet>

namespace tollvane {

bool TagBrowserResults::isReachable(const VaultDoc& doc, const std::function<bool(const QString&)>& fileExists)
{
    if (doc.origin && doc.origin->compare(QLatin1String("dictation"), Qt::CaseInsensitive) == 0)
        return false;
    if (FolderNoteCounts::isDictationFolder(doc.folder))
        return false;
    return !fileExists || fileExists(doc.path);
}

TagBrowserResults TagBrowserResults::compute(const VaultDocs& docs, const QStringList& browsingTags,
    const std::function<bool(const QString&)>& fileExists)
{
    TagBrowserResults out;
    out.results = TagFilter::apply(
        docs, browsingTags, [&](const VaultDoc& doc) { return isReachable(doc, fileExists); });
    QSet<QString> browsed;
    for (const QString& t : browsingTags)
        browsed.insert(t.toLower());
    QSet<QString> collected;
    for (const VaultDoc& doc : out.results) {
        for (const QString& tag : doc.tags) {
            const QString key = tag.toLower();
            if (browsed.contains(key) || collected.contains(key))
                continue;
            collected.insert(key);
            out.narrowing.append(tag);
        }
        if (out.narrowing.size() >= narrowingLimit)
            break;
    }
    out.narrowing = out.narrowing.mid(0, narrowingLimit);
    return out;
}

QString TagBrowserResults::key(qint64 docsGeneration, const QStringList& browsingTags)
{
    return QString::number(docsGeneration) + u'|' + browsingTags.join(u',');
}

} // namespace tollvane
