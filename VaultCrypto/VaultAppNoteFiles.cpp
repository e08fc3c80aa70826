#include "VaultCrypto/VaultAppNoteFiles.h"
#include "connect/SecondBrainAccessLogFile.h"
#include "diagnostics/EvalCaptureLog.h"
#include "diagnostics/SealedJsonLine.h"
#include "diagnostics/TraceLog.h"
#include "dictation/recovery/AudioSpillStore.h"
#include "dictation/recovery/PartialStore.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultSidecarReconciler.h"
#include "platform/files/AtomicFile.h"
#include "platform/paths/AppNoteFiles.h"
#include "platform/paths/AppPaths.h"
#include "vault/notes/NewNoteDraft.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tollvane {

using namespace vaultcrypto;

namespace {

// The files of one folder whose names match, by name.
QStringList filesIn(const QString& folder, const QString& pattern)
{
    QStringList out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

} // namespace

QStringList VaultAppNoteFiles::wholeFiles(const QString& vaultRoot)
{
    // This vault's new-note draft, and the one written with no vault set (where earlier versions kept theirs).
    QStringList out {NewNoteDraftStore {AppNoteFiles::newNoteDraftDir(vaultRoot)}.path(),
        NewNoteDraftStore {AppNoteFiles::newNoteDraftDir(std::nullopt)}.path()};
    const QString liveDraft = AppNoteFiles::path(AppNoteFiles::liveDraftFolder);
    out << QDir(liveDraft).filePath(QLatin1String(AppNoteFiles::unsavedDrafts))
        << QDir(liveDraft).filePath(QLatin1String(AppNoteFiles::liveDraftRecovery))
        << AppNoteFiles::path(AppNoteFiles::copilotSessionsFile(vaultRoot))
        << AppNoteFiles::path(AppNoteFiles::dictationHistory);
    out << filesIn(AppNoteFiles::path(AppNoteFiles::meetingScratchFolder), QStringLiteral("*.json"));
    const QDir traces(TraceLog::defaultDir());
    for (const QString& id : traces.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (TraceLog::isFolderName(id))
            out << traces.filePath(id + QLatin1Char('/') + QLatin1String(TraceLog::audioFileName));
    out.removeDuplicates();
    return out;
}

QStringList VaultAppNoteFiles::linedFiles()
{
    return QStringList {TraceLog().indexPath(), EvalCaptureLog().path()}
    + filesIn(AppNoteFiles::path(AppNoteFiles::partialsFolder), QStringLiteral("*.md"));
}

QStringList VaultAppNoteFiles::spillFolders()
{
    const QDir meeting(AppNoteFiles::path(AppNoteFiles::meetingAudioFolder));
    return {PartialStore::defaultDir(), meeting.filePath(QLatin1String(AppNoteFiles::meetingMicLane)),
        meeting.filePath(QLatin1String(AppNoteFiles::meetingSystemLane))};
}

namespace {

// Every line in the direction's form; a sealed line that does not open stays as it is. The file is rewritten
// only when a line changed.
void convertLines(const QString& path, VaultMigrationDirection direction, const SecureBytes& key)
{
    if (QFileInfo(path).isSymLink())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    const VaultLockState state = VaultLockState::unlocked(key);
    const bool sealing = direction == VaultMigrationDirection::encrypt;
    QList<QByteArray> lines = bytes.split('\n');
    bool changed = false;
    for (QByteArray& line : lines) {
        if (line.isEmpty() || SealedJsonLine::isSealed(line) == sealing)
            continue;
        const std::optional<QByteArray> converted
            = sealing ? SealedJsonLine::encode(line, state) : SealedJsonLine::decode(line, state);
        if (!converted)
            continue;
        line = *converted;
        changed = true;
    }
    if (changed)
        (void)AtomicFile::writePrivately(path, lines.join('\n'));
}

// The checkpoints of meetings (the running one's, and those kept for recovery): only the transcript inside is
// sealed, the rest stays readable while locked. One that another key sealed, or that does not decode, stays.
void convertCheckpoints(VaultMigrationDirection direction, const SecureBytes& key, const VaultFileSystem& fs)
{
    const VaultLockState unlocked = VaultLockState::unlocked(key);
    const bool sealing = direction == VaultMigrationDirection::encrypt;
    const VaultLockState target = sealing ? unlocked : VaultLockState::plaintext();
    for (const QString& path : MeetingCheckpointStore {MeetingCheckpointStore::defaultURL()}.recoverableFiles()) {
        if (QFileInfo(path).isSymLink())
            continue;
        const bool plain = MeetingCheckpointStore::read(path, VaultLockState::plaintext()).has_value();
        if (plain != sealing)
            continue;
        const std::optional<MeetingCheckpoint> checkpoint = MeetingCheckpointStore::read(path, unlocked);
        if (!checkpoint)
            continue;
        if (const std::optional<QByteArray> bytes = MeetingCheckpoint::encode(*checkpoint, target))
            (void)fs.writePrivately(path, *bytes);
    }
}

} // namespace

void VaultAppNoteFiles::bringTo(
    VaultMigrationDirection direction, const SecureBytes& key, const QString& vaultRoot, const VaultFileSystem& fs)
{
    // These are the user's own words, not derived files: one that cannot be converted (a full disk, another key)
    // stays as it is rather than going, and the next run tries it again.
    const QString support = AppPaths::applicationSupportDir();
    QStringList whole;
    for (const QString& path : wholeFiles(vaultRoot))
        whole << QDir(support).relativeFilePath(path);
    const auto kept = VaultSidecarReconciler::Unconvertible::kept;
    if (direction == VaultMigrationDirection::encrypt)
        VaultSidecarReconciler::sealOnDisk(support, key, whole, fs, kept);
    else
        VaultSidecarReconciler::unsealOnDisk(support, key, whole, fs, kept);
    for (const QString& path : linedFiles())
        convertLines(path, direction, key);
    SecondBrainAccessLogFile::bringTo(SecondBrainAccessLogFile::defaultPath(), direction, key, fs);
    convertCheckpoints(direction, key, fs);
    for (const QString& folder : spillFolders())
        AudioSpillStore {folder}.bringTo(direction, key, fs);
}

} // namespace tollvane
