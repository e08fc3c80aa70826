#include "copilot/agent/ProtectedPath.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tollvane {

namespace {
QString standardised(const QString& path)
{
    return QDir::cleanPath(path);
}

// lstat: a link counts as present even when it points to nothing.
bool presentOrLink(const QString& path, bool* isLink)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0)
        return false;
    *isLink = S_ISLNK(st.st_mode);
    return true;
}

std::optional<QString> readLink(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink(native.constData(), buffer.data(), size_t(buffer.size()));
    if (n < 0)
        return std::nullopt;
    buffer.truncate(n);
    return QFile::decodeName(buffer);
}
} // namespace

QString ProtectedPath::raw(Refusal refusal)
{
    switch (refusal) {
    case Refusal::emptyPath: return QStringLiteral("empty_path");
    case Refusal::absolutePath: return QStringLiteral("absolute_path");
    case Refusal::protectedPrefix: return QStringLiteral("protected_prefix");
    case Refusal::parentTraversal: return QStringLiteral("parent_traversal");
    case Refusal::symlinkEscape: return QStringLiteral("symlink_escape");
    }
    return QString();
}

std::optional<ProtectedPath::Refusal> ProtectedPath::refusalFromRaw(const QString& text)
{
    for (const Refusal r : {Refusal::emptyPath, Refusal::absolutePath, Refusal::protectedPrefix,
             Refusal::parentTraversal, Refusal::symlinkEscape})
        if (raw(r) == text)
            return r;
    return std::nullopt;
}

const QSet<QString>& ProtectedPath::protectedComponents()
{
    static const QSet<QString> names = {QStringLiteral(".tollvane")};
    return names;
}

bool ProtectedPath::isProtectedComponent(const QString& component)
{
    return protectedComponents().contains(component.toLower());
}

bool ProtectedPath::isInside(const QString& path, const QString& root)
{
    if (path.isEmpty())
        return false;
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

QString ProtectedPath::resolveLinks(const QString& absolutePath)
{
    QStringList pending = standardised(absolutePath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString done = QStringLiteral("/");
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString piece = pending.takeFirst();
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            done = standardised(done + QStringLiteral("/.."));
            continue;
        }
        const QString candidate = done == QLatin1String("/") ? done + piece : done + QLatin1Char('/') + piece;
        bool isLink = false;
        if (!presentOrLink(candidate, &isLink)) {
            // Nothing here: the rest cannot hold links yet.
            QStringList rest = pending;
            rest.prepend(piece);
            return standardised(candidate.left(candidate.size() - piece.size()) + rest.join(QLatin1Char('/')));
        }
        if (!isLink) {
            done = candidate;
            continue;
        }
        if (++hops > 40)
            return QString();
        const std::optional<QString> target = readLink(candidate);
        if (!target)
            return QString();
        QStringList targetPieces = target->split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (target->startsWith(QLatin1Char('/')))
            done = QStringLiteral("/");
        pending = targetPieces + pending;
    }
    return standardised(done);
}

int ProtectedPath::openNoFollow(const Resolved& resolved, int flags, int mode)
{
    const QByteArray native = QFile::encodeName(resolved.url);
    return ::open(native.constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

ProtectedPath::Decision ProtectedPath::allows(const QString& relativePath, const QString& vaultRoot, const Resolve& given)
{
    const Resolve resolve = given ? given : Resolve(&ProtectedPath::resolveLinks);
    auto refused = [](Refusal r) { return Decision{std::nullopt, r}; };
    const QString trimmed = relativePath.trimmed();
    if (trimmed.isEmpty())
        return refused(Refusal::emptyPath);
    if (trimmed.startsWith(QLatin1Char('/')) || trimmed.startsWith(QLatin1Char('~')))
        return refused(Refusal::absolutePath);
    QStringList pieces;
    for (const QString& piece : trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (piece != QLatin1String("."))
            pieces.append(piece);
    if (pieces.isEmpty())
        return refused(Refusal::emptyPath);
    if (pieces.contains(QStringLiteral("..")))
        return refused(Refusal::parentTraversal);
    for (const QString& piece : pieces)
        if (isProtectedComponent(piece))
            return refused(Refusal::protectedPrefix);
    const QString normalised = pieces.join(QLatin1Char('/'));
    const QString root = standardised(resolve(standardised(vaultRoot)));

    QString cursor = root;
    QStringList tail;
    for (const QString& piece : pieces) {
        if (!tail.isEmpty()) {
            tail.append(piece);
            continue;
        }
        const QString candidate = cursor + QLatin1Char('/') + piece;
        bool isLink = false;
        if (presentOrLink(candidate, &isLink))
            cursor = standardised(resolve(standardised(candidate)));
        else
            tail.append(piece);
    }
    if (!isInside(cursor, root))
        return refused(Refusal::symlinkEscape);
    const QString whole = standardised(resolve(standardised(root + QLatin1Char('/') + normalised)));
    if (!isInside(whole, root))
        return refused(Refusal::symlinkEscape);
    // A link inside the vault may lead into the key's folder.
    for (const QString& resolved : {cursor, whole})
        for (const QString& piece : resolved.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts))
            if (isProtectedComponent(piece))
                return refused(Refusal::protectedPrefix);
    QString url = cursor;
    for (const QString& piece : tail)
        url += QLatin1Char('/') + piece;
    return Decision{Resolved{normalised, standardised(url)}, Refusal::emptyPath};
}

} // namespace tollvane
