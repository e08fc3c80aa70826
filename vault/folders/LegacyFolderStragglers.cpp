#include "vault/folders/LegacyFolderStragglers.h"
#include "vault/folders/FolderText.h"

namespace tollvane {

namespace {

QList<LegacyFolderStragglers::Entry> sorted(QList<LegacyFolderStragglers::Entry> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const auto& a, const auto& b) { return FolderText::plainLess(a.relativePath, b.relativePath); });
    return entries;
}

} // namespace

const QSet<QString>& LegacyFolderStragglers::junkFilenames()
{
    static const QSet<QString> names {QStringLiteral("Icon\r")};
    return names;
}

LegacyFolderStragglers::Classification LegacyFolderStragglers::classify(const QString& relativePath, bool isDirectory)
{
    const QStringList parts = FolderText::components(relativePath);
    for (const QString& part : parts)
        if (part.startsWith(u'.') || junkFilenames().contains(part))
            return Classification::ignored;
    if (isDirectory)
        return Classification::directory;
    const QString last = parts.isEmpty() ? QString() : parts.last();
    const qsizetype dot = last.lastIndexOf(u'.');
    const QString extension = dot >= 0 ? last.mid(dot + 1).toLower() : QString();
    if (dot >= 0 && (extension == QLatin1String("md") || extension == QLatin1String("mdlock")))
        return Classification::note;
    return Classification::unrecognized;
}

VaultTaxonomyMigration::LegacyFolderListing LegacyFolderStragglers::listing(const QList<Entry>& entries)
{
    VaultTaxonomyMigration::LegacyFolderListing out;
    for (const Entry& entry : sorted(entries)) {
        switch (classify(entry.relativePath, entry.isDirectory)) {
        case Classification::note:
            if (entry.raw) {
                const QStringList parts = FolderText::components(entry.relativePath);
                out.mdFiles.append(
                    {parts.isEmpty() ? entry.relativePath : parts.last(), *entry.raw, entry.relativePath});
            } else {
                out.hasNonMdStragglers = true;
            }
            break;
        case Classification::unrecognized:
            out.hasNonMdStragglers = true;
            break;
        case Classification::ignored:
        case Classification::directory:
            break;
        }
    }
    return out;
}

QStringList LegacyFolderStragglers::blockingPaths(const QList<Entry>& entries)
{
    QStringList out;
    for (const Entry& entry : sorted(entries)) {
        const Classification c = classify(entry.relativePath, entry.isDirectory);
        if (c == Classification::unrecognized || (c == Classification::note && !entry.raw))
            out.append(entry.relativePath);
    }
    return out;
}

QString LegacyFolderStragglersCopy::list(const QStringList& folders)
{
    if (folders.isEmpty())
        return {};
    if (folders.size() == 1)
        return folders.first();
    return folders.first(folders.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + folders.last();
}

LegacyFolderStragglersCopy::Notice LegacyFolderStragglersCopy::blockedNotice(const QStringList& folders)
{
    const QString count
        = folders.size() == 1 ? QStringLiteral("one folder") : QStringLiteral("%1 folders").arg(folders.size());
    return {QStringLiteral("Couldn't finish cleaning up"),
        QStringLiteral("Your notes are safe in Dictations. Tollvane left ") + count + QStringLiteral(" in your vault, ")
            + list(folders) + QStringLiteral(", because there are files in there it doesn't recognize. ")
            + QStringLiteral("You can delete them yourself once you have checked what's inside.")};
}

} // namespace tollvane
