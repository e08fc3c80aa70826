#include "packages/TollvaneVaultCrypto/VaultMigration.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "packages/TollvaneVaultCrypto/VaultStraySealed.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QMap>
#include <algorithm>
#include <memory>
#include <mutex>

#include <QDir>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vaultcrypto {

using Kind = VaultMigrationStep::Kind;
using Failure = VaultMigrationRunFailure;

qint64 VaultMigrationPlan::pendingNoteCount() const
{
    return std::count_if(steps.begin(), steps.end(), [](const VaultMigrationStep& s) {
        return s.kind != Kind::removeTemporaryFile;
    });
}

VaultMigrationPreflight VaultMigrationPlanner::plan(VaultMigrationDirection direction, QList<VaultMigrationEntry> entries,
    QStringList temporaryFiles, qint64 freeBytes, QStringList noteLinks)
{
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.stem < b.stem; });
    std::sort(temporaryFiles.begin(), temporaryFiles.end());
    VaultMigrationPlan plan;
    plan.direction = direction;
    for (const QString& path : temporaryFiles)
        plan.steps << VaultMigrationStep::removeTemporaryFile(path);
    qint64 largest = 0;
    const bool encrypt = direction == VaultMigrationDirection::encrypt;
    for (const VaultMigrationEntry& e : entries) {
        switch (e.state) {
        case VaultMigrationEntryState::plaintextOnly:
            if (encrypt) {
                const qint64 written = e.plaintextBytes + envelopeOverheadBytes;
                plan.steps << VaultMigrationStep::seal(e.stem);
                plan.bytesToWrite += written;
                plan.netGrowthBytes += envelopeOverheadBytes;
                largest = std::max(largest, written);
            } else {
                ++plan.alreadyDone;
            }
            break;
        case VaultMigrationEntryState::sealedOnly:
            if (encrypt) {
                ++plan.alreadyDone;
            } else {
                const qint64 written = std::max<qint64>(0, e.sealedBytes - envelopeOverheadBytes);
                plan.steps << VaultMigrationStep::unseal(e.stem);
                plan.bytesToWrite += written;
                largest = std::max(largest, written);
            }
            break;
        case VaultMigrationEntryState::bothPresent:
            if (encrypt) {
                plan.steps << VaultMigrationStep::removeStrandedPlaintext(e.stem);
                plan.netGrowthBytes -= e.plaintextBytes;
            } else {
                plan.steps << VaultMigrationStep::removeStrandedSealed(e.stem);
                plan.netGrowthBytes -= e.sealedBytes;
            }
            break;
        }
    }
    // A link holds no note text: it is only renamed, once its target's form is settled above.
    std::sort(noteLinks.begin(), noteLinks.end());
    for (const QString& link : noteLinks)
        if (VaultNoteFile::isSealed(link) != encrypt)
            plan.steps << VaultMigrationStep::relink(link);
    const qint64 needed = largest + std::max<qint64>(0, plan.netGrowthBytes) + safetyMarginBytes;
    if (freeBytes < needed)
        return {VaultMigrationPreflight::InsufficientFreeSpace {needed, freeBytes}};
    return {std::move(plan)};
}

VaultMigrationFailureKind VaultMigrationRunFailure::kind() const
{
    switch (code) {
    case Case::interrupted: return VaultMigrationFailureKind::interrupted;
    case Case::readFailed: return VaultMigrationFailureKind::readFailed;
    case Case::writeFailed: return VaultMigrationFailureKind::writeFailed;
    case Case::cryptoFailed: return VaultMigrationFailureKind::cryptoFailed;
    case Case::conflictingTwins: return VaultMigrationFailureKind::conflictingTwins;
    case Case::enumerationFailed: return VaultMigrationFailureKind::readFailed;
    }
    return VaultMigrationFailureKind::other;
}

QString VaultMigrationRunFailure::describe() const
{
    static const char* const names[] = {
        "interrupted", "readFailed", "writeFailed", "cryptoFailed", "conflictingTwins", "enumerationFailed"};
    return QStringLiteral("RunFailure.%1(%2)").arg(QLatin1String(names[int(code)]), subject);
}

namespace {

std::mutex& hookMutex()
{
    static std::mutex m;
    return m;
}
VaultMigrationRunner::Hook& afterTemporaryWrite()
{
    static VaultMigrationRunner::Hook h;
    return h;
}
VaultMigrationRunner::Hook& beforeOriginalRemoval()
{
    static VaultMigrationRunner::Hook h;
    return h;
}
bool hookSays(VaultMigrationRunner::Hook& slot, const QString& stem)
{
    VaultMigrationRunner::Hook hook;
    {
        std::lock_guard lock(hookMutex());
        hook = slot;
    }
    return hook && hook(stem);
}

constexpr char kAppFolder[] = ".tollvane";
constexpr char kAgentGuide[] = ".tollvane/AGENTS.md";

bool hasExtension(const QString& path, const char* extension)
{
    return VaultNoteFile::extension(path) == QLatin1String(extension);
}

QString dropExtension(const QString& relative)
{
    return relative.left(relative.lastIndexOf(QLatin1Char('.')));
}

// Every regular file of the stem with the extension in any case; links are left alone (never followed), as the
// scan leaves them.
std::optional<QStringList> twins(const QString& root, const QString& stem, const char* extension,
    const VaultFileSystem& fs)
{
    const QString lowerPath = VaultFileSystem::join(root, stem) + QLatin1Char('.') + QLatin1String(extension);
    QStringList found;
    for (const QString& path :
        VaultNoteFile::twinsOnDisk(lowerPath, QLatin1String(extension) == QLatin1String("mdlock"), fs))
        if (!QFileInfo(path).isSymLink() && QFileInfo(path).isFile())
            found << path;
    found.sort();
    return found;
}

// The one atomic writer's own temporary (".tollvane-save-<UUID>.tmp"), left by a write cut short: the conversion's
// and the app's saves both go through it, and the bytes in it were never in place.
bool isWriterTemporary(const QString& relative)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\.tollvane-save-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp$"));
    return pattern.match(relative.section(QLatin1Char('/'), -1)).hasMatch();
}

// The converted file keeps the original's times: turning encryption on or off changes no note's content, so no
// note should read as changed today (Home's notes of the day, the lists sorted by change).
void keepTimes(const QString& from, const QString& to)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(from).constData(), &st) != 0)
        return;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(AT_FDCWD, QFile::encodeName(to).constData(), times, AT_SYMLINK_NOFOLLOW);
}

using Transform = std::function<std::optional<QByteArray>(const QByteArray&)>;

std::optional<Failure> convert(const QString& root, const QString& stem, const char* sourceExtension,
    const char* targetExtension, const Transform& transform, const VaultFileSystem& fs)
{
    const auto sources = twins(root, stem, sourceExtension, fs);
    if (!sources || sources->isEmpty())
        return Failure {Failure::Case::readFailed, stem};
    const QString source = sources->first();
    const QString target = VaultFileSystem::join(root, stem) + QLatin1Char('.') + QLatin1String(targetExtension);
    const QString temporary = target + QLatin1Char('.') + QLatin1String(VaultMigrationRunner::temporaryExtension);
    if (QFileInfo(target).isSymLink() || QFileInfo(temporary).isSymLink())
        return Failure {Failure::Case::writeFailed, stem};
    const auto bytes = fs.readFile(source);
    if (!bytes)
        return Failure {Failure::Case::readFailed, stem};
    const auto transformed = transform(bytes.value());
    if (!transformed)
        return Failure {Failure::Case::cryptoFailed, stem};
    if (!fs.writeAtomically(temporary, *transformed))
        return Failure {Failure::Case::writeFailed, stem};
    keepTimes(source, temporary);
    if (hookSays(afterTemporaryWrite(), stem))
        return Failure {Failure::Case::interrupted, stem};
    const bool placed = fs.fileExists(target) ? bool(fs.replaceItem(target, temporary))
                                              : bool(fs.moveItem(temporary, target));
    if (!placed) {
        (void)fs.removeItem(temporary);
        return Failure {Failure::Case::writeFailed, stem};
    }
    if (hookSays(beforeOriginalRemoval(), stem))
        return Failure {Failure::Case::interrupted, stem};
    if (fs.fileExists(source) && !fs.removeItem(source))
        return Failure {Failure::Case::writeFailed, QFileInfo(source).fileName()};
    return std::nullopt;
}

// What a link says, as written in it (relative or absolute); none for a path that is no link.
std::optional<QString> linkText(const QString& path)
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    if (length <= 0 || length >= buffer.size())
        return std::nullopt;
    return QFile::decodeName(buffer.left(length));
}

// The path with its last component's extension replaced.
QString withExtension(const QString& path, const char* extension)
{
    return dropExtension(path) + QLatin1Char('.') + QLatin1String(extension);
}

const char* otherForm(const QString& path)
{
    return VaultNoteFile::isSealed(path) ? VaultMigrationRunner::plaintextExtension : VaultMigrationRunner::sealedExtension;
}

// Whether a link named as a note names, by either twin's name, a note file of the vault. Only its path is
// resolved; nothing is read through it, and a target outside the vault leaves it alone.
bool linksToNoteInVault(const QString& canonicalRoot, const QString& link, const QString& text)
{
    if (!VaultNoteFile::isNote(text) || VaultNoteFile::isSealed(text) != VaultNoteFile::isSealed(link))
        return false;
    const QString target = QDir::isAbsolutePath(text) ? text : VaultFileSystem::join(VaultFileSystem::parentOf(link), text);
    for (const QString& name : {target, withExtension(target, otherForm(target))}) {
        const QString resolved = QFileInfo(name).canonicalFilePath();
        if (resolved.isEmpty())
            continue;
        return resolved.startsWith(canonicalRoot + QLatin1Char('/')) && VaultNoteFile::isNote(resolved)
            && QFileInfo(resolved).isFile();
    }
    return false;
}

// The link under its other form's name, pointing at its target's other form; a crash between the two steps leaves
// both links, and the next run only removes the old one.
std::optional<Failure> relink(const QString& root, const QString& relative, const VaultFileSystem& fs)
{
    const QString stem = dropExtension(relative);
    const QString link = VaultFileSystem::join(root, relative);
    const char* extension = otherForm(relative);
    const QString destination = VaultFileSystem::join(root, stem) + QLatin1Char('.') + QLatin1String(extension);
    const std::optional<QString> text = linkText(link);
    if (!text)
        return linkText(destination) ? std::nullopt : std::optional(Failure {Failure::Case::readFailed, stem});
    const QString repointed = withExtension(*text, extension);
    if (const auto present = linkText(destination)) {
        if (*present != repointed)
            return Failure {Failure::Case::writeFailed, stem};
    } else if (QFileInfo::exists(destination)
        || ::symlink(QFile::encodeName(repointed).constData(), QFile::encodeName(destination).constData()) != 0) {
        return Failure {Failure::Case::writeFailed, stem};
    }
    keepTimes(link, destination);
    if (!fs.removeItem(link))
        return Failure {Failure::Case::writeFailed, QFileInfo(link).fileName()};
    return std::nullopt;
}

// Proves every plain twin equal to the opened sealed one before the stranded side goes.
std::optional<Failure> removeStranded(const QString& root, const QString& stem, bool removeSealed,
    const tollvane::SecureBytes& key, const VaultFileSystem& fs)
{
    const auto plains = twins(root, stem, VaultMigrationRunner::plaintextExtension, fs);
    const auto sealeds = twins(root, stem, VaultMigrationRunner::sealedExtension, fs);
    if (!plains || !sealeds || plains->isEmpty() || sealeds->isEmpty())
        return Failure {Failure::Case::readFailed, stem};
    QList<QByteArray> plainBytes;
    for (const QString& path : *plains) {
        const auto read = fs.readFile(path);
        if (!read)
            return Failure {Failure::Case::readFailed, stem};
        plainBytes << read.value();
    }
    for (const QString& path : *sealeds) {
        const auto read = fs.readFile(path);
        if (!read)
            return Failure {Failure::Case::readFailed, stem};
        const auto opened = VaultCryptoEnvelope::open(read.value(), key);
        if (!opened)
            return Failure {Failure::Case::cryptoFailed, stem};
        for (const QByteArray& plain : plainBytes)
            if (plain != opened.value())
                return Failure {Failure::Case::conflictingTwins, stem};
    }
    for (const QString& path : removeSealed ? *sealeds : *plains)
        if (fs.fileExists(path) && !fs.removeItem(path))
            return Failure {Failure::Case::writeFailed, QFileInfo(path).fileName()};
    return std::nullopt;
}

} // namespace

bool VaultMigrationRunner::isAttachmentPayload(const QString& relativePath)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.size() >= 2 && parts.first().compare(QLatin1String(attachmentsFolder), Qt::CaseInsensitive) == 0;
}

VaultMigrationRunner::Scan VaultMigrationRunner::scan(const QString& vaultRoot, const VaultFileSystem& fs)
{
    Scan out;
    const QString root = VaultFileSystem::standardized(vaultRoot);
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    const auto relative = [&](const QString& path) -> std::optional<QString> {
        const QString clean = VaultFileSystem::standardized(path);
        if (!clean.startsWith(prefix))
            return std::nullopt;
        return clean.mid(prefix.size());
    };
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QMap<QString, qint64> plain, sealed, attachmentSealed;
    QSet<QString> attachmentPlain;
    QStringList links;
    const QStringList failed = fs.enumerate(root, [&](const VaultFileSystem::TreeEntry& entry) {
        const auto rel = relative(entry.path);
        if (!rel)
            return false;
        if (entry.isFolder) {
            const QStringList parts = rel->split(QLatin1Char('/'));
            return !(parts.size() >= 2 && parts.last() == QLatin1String(VaultStraySealedBackup::folderName)
                && parts[parts.size() - 2] == QLatin1String(kAppFolder));
        }
        if (entry.isLink && !isAttachmentPayload(*rel) && *rel != QLatin1String(kAgentGuide)) {
            if (const auto text = linkText(entry.path);
                text && !canonicalRoot.isEmpty() && linksToNoteInVault(canonicalRoot, entry.path, *text))
                links << *rel;
            return false;
        }
        if (!entry.isRegularFile)
            return false;
        // The version copies in the application's folder are notes' text and go with the notes; the agents' guide
        // beside the graph export is the program's own text, rewritten plain at any time.
        if (*rel == QLatin1String(kAgentGuide))
            return false;
        const QString stem = dropExtension(*rel);
        if (isAttachmentPayload(*rel)) {
            if (hasExtension(*rel, plaintextExtension))
                attachmentPlain.insert(stem);
            else if (hasExtension(*rel, sealedExtension))
                attachmentSealed.insert(stem, entry.size);
            return false;
        }
        if (hasExtension(*rel, temporaryExtension) || isWriterTemporary(*rel))
            out.temporaryFiles << *rel;
        else if (hasExtension(*rel, plaintextExtension))
            plain.insert(stem, entry.size);
        else if (hasExtension(*rel, sealedExtension))
            sealed.insert(stem, entry.size);
        return false;
    });
    for (const QString& path : failed)
        out.unreadable << (VaultFileSystem::standardized(path) == root ? QString() : relative(path).value_or(path));
    for (auto it = attachmentSealed.cbegin(); it != attachmentSealed.cend(); ++it)
        if (!attachmentPlain.contains(it.key()))
            sealed.insert(it.key(), it.value());
    QStringList stems = plain.keys();
    for (const QString& s : sealed.keys())
        if (!plain.contains(s))
            stems << s;
    std::sort(stems.begin(), stems.end());
    for (const QString& s : stems) {
        VaultMigrationEntry e;
        e.stem = s;
        const bool p = plain.contains(s), q = sealed.contains(s);
        e.state = p && q ? VaultMigrationEntryState::bothPresent
                         : (q ? VaultMigrationEntryState::sealedOnly : VaultMigrationEntryState::plaintextOnly);
        e.plaintextBytes = plain.value(s, 0);
        e.sealedBytes = sealed.value(s, 0);
        out.entries << e;
    }
    // A link is renamed only where its other name is free: never over a note of that stem, nor over another link.
    for (const QString& link : links) {
        const QString stem = dropExtension(link);
        if (plain.contains(stem) || sealed.contains(stem))
            continue;
        const QString destination = withExtension(VaultFileSystem::join(root, link), otherForm(link));
        const auto present = linkText(destination);
        const auto text = linkText(VaultFileSystem::join(root, link));
        if (present ? (text && *present == withExtension(*text, otherForm(link))) : !QFileInfo::exists(destination))
            out.noteLinks << link;
    }
    std::sort(out.temporaryFiles.begin(), out.temporaryFiles.end());
    std::sort(out.unreadable.begin(), out.unreadable.end());
    return out;
}

VaultMigrationRunner::RunOutcome VaultMigrationRunner::run(const VaultMigrationPlan& plan, const QString& vaultRoot,
    const tollvane::SecureBytes& masterKey, const VaultFileSystem& fs, const std::function<void(Progress)>& onProgress)
{
    const qint64 total = plan.steps.size();
    const QString root = VaultFileSystem::standardized(vaultRoot);
    const Transform seal = [&](const QByteArray& bytes) -> std::optional<QByteArray> {
        auto sealedBytes = VaultCryptoEnvelope::seal(bytes, masterKey);
        return sealedBytes ? std::optional(sealedBytes.value()) : std::nullopt;
    };
    const Transform unseal = [&](const QByteArray& bytes) -> std::optional<QByteArray> {
        auto opened = VaultCryptoEnvelope::open(bytes, masterKey);
        return opened ? std::optional(opened.value()) : std::nullopt;
    };
    qint64 completed = 0;
    for (const VaultMigrationStep& step : plan.steps) {
        std::optional<Failure> failure;
        switch (step.kind) {
        case Kind::seal:
            failure = convert(root, step.subject, plaintextExtension, sealedExtension, seal, fs);
            break;
        case Kind::unseal:
            failure = convert(root, step.subject, sealedExtension, plaintextExtension, unseal, fs);
            break;
        case Kind::removeStrandedPlaintext:
            failure = removeStranded(root, step.subject, false, masterKey, fs);
            break;
        case Kind::removeStrandedSealed:
            failure = removeStranded(root, step.subject, true, masterKey, fs);
            break;
        case Kind::relink:
            failure = relink(root, step.subject, fs);
            break;
        case Kind::removeTemporaryFile: {
            const QString path = VaultFileSystem::join(root, step.subject);
            if ((fs.fileExists(path) || QFileInfo(path).isSymLink()) && !fs.removeItem(path))
                failure = Failure {Failure::Case::writeFailed, QFileInfo(path).fileName()};
            break;
        }
        }
        if (failure)
            return RunOutcome::failure(*failure);
        ++completed;
        if (onProgress)
            onProgress({completed, total});
    }
    return RunOutcome::ok(completed);
}

void VaultMigrationRunner::setInterruptAfterTemporaryWrite(Hook hook)
{
    std::lock_guard lock(hookMutex());
    afterTemporaryWrite() = std::move(hook);
}

void VaultMigrationRunner::setInterruptBeforeOriginalRemoval(Hook hook)
{
    std::lock_guard lock(hookMutex());
    beforeOriginalRemoval() = std::move(hook);
}

void VaultMigrationRunner::clearInterruptionHooks()
{
    std::lock_guard lock(hookMutex());
    afterTemporaryWrite() = {};
    beforeOriginalRemoval() = {};
}

} // namespace vaultcrypto
