#include "VaultCrypto/VaultAppNoteFiles.h"
#include "packages/TollvaneVaultCrypto/VaultSidecarReconciler.h"
#include "diagnostics/SealedJsonLine.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/files/AtomicFile.h"
#include "platform/paths/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tollvane {

using namespace vaultcrypto;

QStringList VaultAppNoteFiles::relativePaths()
{
    // The owners' file names: the new-note draft, the note page's unsaved drafts and its recovery record, the
    // copilot's chats, the dictation history.
    return {QStringLiteral("new-note-draft.json"), QStringLiteral("live-draft/unsaved-drafts.json"),
        QStringLiteral("live-draft/live-draft-recovery.json"), QStringLiteral("agent-sessions.json"),
        QStringLiteral("dictation-history.jsonl")};
}

QStringList VaultAppNoteFiles::wholeFileRelativePaths(const QString& supportDir)
{
    QStringList out = relativePaths();
    const QDir scratch(QDir(supportDir).filePath(QStringLiteral("meeting-scratch")));
    for (const QString& name : scratch.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        out << QStringLiteral("meeting-scratch/") + name;
    return out;
}

QStringList VaultAppNoteFiles::linedRelativePaths(const QString& supportDir)
{
    QStringList out {QStringLiteral("traces/index.jsonl"), QStringLiteral("eval-capture.jsonl")};
    const QDir partials(QDir(supportDir).filePath(QStringLiteral("partials")));
    for (const QString& name : partials.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        out << QStringLiteral("partials/") + name;
    return out;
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

} // namespace

void VaultAppNoteFiles::bringTo(
    VaultMigrationDirection direction, const SecureBytes& key, const QString& supportDir, const VaultFileSystem& fs)
{
    // These are the user's own words, not derived files: one that cannot be converted (a full disk, another key)
    // stays as it is rather than going, and the next run tries it again.
    const auto kept = VaultSidecarReconciler::Unconvertible::kept;
    if (direction == VaultMigrationDirection::encrypt)
        VaultSidecarReconciler::sealOnDisk(supportDir, key, wholeFileRelativePaths(supportDir), fs, kept);
    else
        VaultSidecarReconciler::unsealOnDisk(supportDir, key, wholeFileRelativePaths(supportDir), fs, kept);
    for (const QString& relative : linedRelativePaths(supportDir))
        convertLines(QDir(supportDir).filePath(relative), direction, key);
}

void VaultAppNoteFiles::bringTo(VaultMigrationDirection direction, const SecureBytes& key)
{
    bringTo(direction, key, AppPaths::applicationSupportDir());
}

} // namespace tollvane
