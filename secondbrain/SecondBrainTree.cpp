#include "secondbrain/SecondBrainTree.h"

#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "search/RetrievalIndex.h"
#include "vault/VaultRootFolder.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace tollvane {

const QString SecondBrainPaths::root = QStringLiteral("second-brain");
const QString SecondBrainPaths::inbox = QStringLiteral("second-brain/inbox");
const QString SecondBrainPaths::wiki = QStringLiteral("second-brain/wiki");
const QString SecondBrainPaths::wikiPrefix = QStringLiteral("second-brain/wiki/");
const QString SecondBrainPaths::sourcesPrefix = QStringLiteral("second-brain/wiki/sources/");
const QString SecondBrainPaths::processedPrefix = QStringLiteral("second-brain/inbox/.processed/");
const QString SecondBrainPaths::schema = QStringLiteral("second-brain/schema.md");
const QString SecondBrainPaths::index = QStringLiteral("second-brain/index.md");
const QString SecondBrainPaths::log = QStringLiteral("second-brain/log.md");

namespace {

QString seedText(std::initializer_list<const char*> lines)
{
    QString text;
    for (const char* line : lines)
        text += QString::fromUtf8(line) + QLatin1Char('\n');
    return text;
}

} // namespace

const QStringList& SecondBrainScaffold::directories()
{
    static const QStringList list {SecondBrainPaths::root, SecondBrainPaths::inbox, SecondBrainPaths::wiki,
        QStringLiteral("second-brain/wiki/sources"), QStringLiteral("second-brain/wiki/entities"),
        QStringLiteral("second-brain/wiki/concepts"), QStringLiteral("second-brain/wiki/synthesis")};
    return list;
}

const QList<SecondBrainScaffold::SeedFile>& SecondBrainScaffold::files()
{
    static const QList<SeedFile> list {
        {SecondBrainPaths::schema,
            seedText({"# Second Brain schema", "",
                "You are the sole maintainer of this wiki. The human drops raw sources into inbox/.",
                "You compile them into wiki/ and never ask the human to hand-edit a wiki page.", "", "## Filing",
                "- One page per source in wiki/sources/, named by slug of the source title.",
                "- Promote recurring people, orgs, and products to wiki/entities/.",
                "- Promote ideas, definitions, and methods to wiki/concepts/.",
                "- Write a wiki/synthesis/ page when three or more sources share a theme.", "", "## Linking",
                "- Cross-link with [[wikilinks]] to existing pages before minting a new page.",
                "- Reuse an existing title exactly rather than creating a near-duplicate.", "", "## Bookkeeping",
                "- Keep index.md a complete catalog of every wiki page, grouped by folder.",
                "- Append one log.md line per ingest: date, source, pages touched, contradictions found.",
                "- When a new source contradicts an existing page, note both and flag it, never overwrite "
                "silently."})},
        {SecondBrainPaths::index,
            seedText({"# Index", "",
                "The master catalog of every wiki page, grouped by folder. Tollvane maintains",
                "this for you: you do not hand-edit it."})},
        {SecondBrainPaths::log,
            seedText({"# Log", "", "One line per ingest: date, source, pages touched, contradictions found."})},
    };
    return list;
}

SecondBrainScaffold::Plan SecondBrainScaffold::plan(const QSet<QString>& existingPaths)
{
    Plan plan;
    for (const QString& dir : directories())
        if (!existingPaths.contains(dir))
            plan.missingDirectories << dir;
    for (const SeedFile& file : files())
        if (!existingPaths.contains(file.path))
            plan.missingFiles << file;
    return plan;
}

QSet<QString> SecondBrainScaffolder::existingPaths(const QString& vaultRoot)
{
    QSet<QString> present;
    for (const QString& dir : SecondBrainScaffold::directories())
        if (QFileInfo::exists(vaultRoot + QLatin1Char('/') + dir))
            present.insert(dir);
    for (const SecondBrainScaffold::SeedFile& file : SecondBrainScaffold::files())
        if (vaultcrypto::VaultFileIO::noteExists(vaultRoot + QLatin1Char('/') + file.path))
            present.insert(file.path);
    return present;
}

SecondBrainScaffolder::Result SecondBrainScaffolder::execute(
    const SecondBrainScaffold::Plan& plan, const QString& vaultRoot, const vaultcrypto::VaultLockState& state)
{
    Result result;
    for (const QString& dir : plan.missingDirectories) {
        if (!VaultRootFolder::make(vaultRoot, vaultRoot + QLatin1Char('/') + dir))
            return {Result::Case::failed, result.directories, 0, QStringLiteral("mkdir failed: ") + dir};
        ++result.directories;
    }
    if (plan.isEmpty())
        return result;
    using Write = vaultcrypto::VaultFileIO::WriteResult::Case;
    for (const SecondBrainScaffold::SeedFile& file : plan.missingFiles) {
        const auto wrote = vaultcrypto::VaultFileIO::writeNote(file.contents, vaultRoot + QLatin1Char('/') + file.path, state);
        if (wrote.kind == Write::refusedLocked)
            return {Result::Case::refusedLocked, result.directories, result.files, {}};
        if (wrote.kind == Write::failed)
            return {Result::Case::failed, result.directories, result.files, wrote.failure};
        ++result.files;
    }
    result.kind = Result::Case::created;
    return result;
}

QString SecondBrainSourceID::fnv1aHex(const QString& text)
{
    QString hex = RetrievalHash::fnv1a64(text);
    while (hex.size() > 1 && hex.front() == u'0')
        hex.remove(0, 1);
    return hex;
}

QString SecondBrainSourceID::of(const QString& relativePath)
{
    QString path = relativePath;
    if (path.toLower().endsWith(QLatin1String(".mdlock")))
        path = path.left(path.size() - 7) + QStringLiteral(".md");
    return QStringLiteral("sb-") + fnv1aHex(path);
}

bool SecondBrainInbox::isCaptureName(const QString& name)
{
    if (name.startsWith(QLatin1Char('.')))
        return false;
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".md")) || lower.endsWith(QLatin1String(".markdown"))
        || lower.endsWith(QLatin1String(".mdlock"));
}

QList<SecondBrainInbox::WorkItem> SecondBrainInbox::plan(
    const QStringList& inboxFilenames, const QSet<QString>& compiledSourceIDs)
{
    QList<std::pair<QList<uint>, QString>> keyed;
    for (const QString& name : inboxFilenames)
        keyed.append({name.normalized(QString::NormalizationForm_D).toUcs4(), name});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<WorkItem> items;
    QSet<QString> taken;
    for (const auto& [key, name] : keyed) {
        if (!isCaptureName(name) || taken.contains(name))
            continue;
        taken.insert(name);
        const QString path = SecondBrainPaths::inbox + QLatin1Char('/') + name;
        const QString id = SecondBrainSourceID::of(path);
        if (!compiledSourceIDs.contains(id))
            items.append({path, id});
    }
    return items;
}

} // namespace tollvane
