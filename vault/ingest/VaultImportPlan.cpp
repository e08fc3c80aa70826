#include "vault/ingest/VaultImportPlan.h"

#include <QHash>
#include <QSet>

namespace tollvane {

namespace {

bool sealedPath(const QString& path)
{
    return path.section(u'/', -1).section(u'.', -1).toLower() == QLatin1String("mdlock")
        && path.section(u'/', -1).contains(u'.');
}

QString withoutExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash ? path.left(dot) : path;
}

std::optional<QDateTime> dateOf(const VaultImportPlan::FileDescriptor& d)
{
    return d.updated ? d.updated : d.mtime;
}

} // namespace

VaultImportPlan::Partition VaultImportPlan::partition(
    const QList<FileDescriptor>& containerFiles, const QList<FileDescriptor>& localFiles, bool vaultSealed)
{
    const auto native = [&](const FileDescriptor& d) { return sealedPath(d.relativePath) == vaultSealed; };
    QSet<QString> nativeStems;
    for (const QList<FileDescriptor>* list : {&localFiles, &containerFiles})
        for (const FileDescriptor& d : *list)
            if (native(d))
                nativeStems.insert(withoutExtension(d.relativePath).toLower());
    Partition out;
    for (const FileDescriptor& c : containerFiles) {
        if (native(c)) {
            out.admitted.append(c);
            continue;
        }
        if (nativeStems.contains(withoutExtension(c.relativePath).toLower()))
            continue;
        if (sealedPath(c.relativePath))
            out.held.append(c.relativePath);
        else
            out.admitted.append(c);
    }
    return out;
}

QList<VaultImportPlan::Action> VaultImportPlan::decideMatching(
    const QList<FileDescriptor>& containerFiles, const QList<FileDescriptor>& localFiles)
{
    QHash<QString, const FileDescriptor*> byID;
    QHash<QString, const FileDescriptor*> byPath;
    for (const FileDescriptor& d : localFiles) {
        if (d.id && !byID.contains(*d.id))
            byID.insert(*d.id, &d);
        const QString key = d.relativePath.toLower();
        if (!byPath.contains(key))
            byPath.insert(key, &d);
    }
    QList<Action> actions;
    for (const FileDescriptor& c : containerFiles) {
        if (!sealedPath(c.relativePath) && c.source != QStringLiteral("ios-note"))
            continue;
        const FileDescriptor* m = c.id ? byID.value(*c.id) : nullptr;
        const bool byIdentity = m != nullptr;
        if (!m)
            m = byPath.value(c.relativePath.toLower());
        if (!m) {
            actions.append(Action::copy(c.relativePath, c.relativePath));
            continue;
        }
        if (c.digest && m->digest && *c.digest == *m->digest)
            continue;
        if (!byIdentity && m->id && c.id != m->id) {
            actions.append(Action::conflictCopy(c.relativePath, conflictPath(c, *m)));
            continue;
        }
        const auto mine = dateOf(c);
        const auto theirs = dateOf(*m);
        const bool newer = mine && (!theirs || *mine > *theirs);
        if (!newer) {
            actions.append(Action::conflictCopy(c.relativePath, conflictPath(c, *m)));
            continue;
        }
        if (!byIdentity || m->relativePath.toLower() == c.relativePath.toLower()) {
            actions.append(Action::replace(m->relativePath, c.relativePath));
            continue;
        }
        const FileDescriptor* occupant = byPath.value(c.relativePath.toLower());
        if (occupant && occupant->id != c.id)
            actions.append(Action::move(m->relativePath, c.relativePath, conflictPath(c, *occupant)));
        else
            actions.append(Action::move(m->relativePath, c.relativePath, c.relativePath));
    }
    return actions;
}

QString VaultImportPlan::conflictPath(const FileDescriptor& container, const FileDescriptor& local)
{
    const QString last = container.relativePath.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    const QString extension = dot >= 0 ? last.mid(dot + 1) : QStringLiteral("md");
    const QString base = container.title ? *container.title : (dot >= 0 ? last.left(dot) : last);
    const QString name = safeFileStem(base) + QStringLiteral(" (phone conflict).") + extension;
    const qsizetype slash = local.relativePath.lastIndexOf(u'/');
    const QString folder = slash >= 0 ? local.relativePath.left(slash) : QString();
    return folder.isEmpty() ? name : folder + u'/' + name;
}

QString VaultImportPlan::safeFileStem(QString text)
{
    text.replace(u'/', u'-').replace(u'\\', u'-').replace(u':', u'-');
    while (text.contains(QLatin1String("..")))
        text.replace(QLatin1String(".."), QLatin1String("-"));
    while (text.startsWith(u'.'))
        text[0] = u'-';
    if (text.size() > 120)
        text.truncate(120);
    return text;
}

} // namespace tollvane
