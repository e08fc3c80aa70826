#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

class SerialQueue;
struct VaultNote;
struct NoteEditPlanResult;
enum class TaskPageKind;

// The move of one note to another folder, as the window planned it.
struct ReFileMovePlan {
    enum class Case { move, stay };
    Case kind = Case::stay;
    QString folder; // destination identity below the root, may be nested with "/"
    QString stem; // already made safe and unique by the caller
    QString text; // the note's new full text

    static ReFileMovePlan move(QString folder, QString stem, QString text)
    {
        return {Case::move, std::move(folder), std::move(stem), std::move(text)};
    }
    static ReFileMovePlan stay() { return {}; }
};

// What the recovery sweep asks of the dictation recovery's rules (the launch sequence hands in RecoveryFiling's).
struct RecoverySweepRules {
    std::function<bool(const QString& rawMarkdown)> isRecoveryNote;
    std::function<QString(const QString& originalFilename, const QSet<QString>& claimedFolded)> inboxFilename;
    std::function<QString(const QString& from, const QString& to)> sweepLogLine;
};

// Every write of a note, attachment or folder that the application makes in the vault. A namespace of static
// operations that any thread may call; none throws, none shows anything. Each returns a plain success value and
// reports its own failures under the area "vault". Every note text goes through VaultFileIO (sealed in an
// encrypted vault, refused while it is locked), then the own-write ledger records the file written and the vault
// change sequence announces it. Every target is checked to stay inside the vault, by its words and by the links
// on disk, before anything is created. Only appends to one note file are serialised (per note); the writer holds
// no other state.
struct VaultWriter {
    using FileSystem = vaultcrypto::VaultFileSystem;

    // The folders that filing may always use: {"dictations"}.
    static QSet<QString> dictationFolders();

    // --- write path and file names
    static QString safeFilename(const QString& title);
    // The complete text of an edited note over `path`; `code` is the failure code to report under.
    static bool writeEditedNote(const QString& text, const QString& path, const QString& code);
    // The same, given up unreported when `unchangedOnDisk` says, just before the new text replaces the file, that
    // another program wrote it meanwhile.
    enum class GuardedWrite { written, changedOnDisk, failed };
    static GuardedWrite writeEditedNoteIfUnchanged(
        const QString& text, const QString& path, const QString& code, std::function<bool()> unchangedOnDisk);

    // --- structured notes
    static std::optional<VaultNote> parseNoteJSON(
        const QString& raw, const QString& body, const QSet<QString>& allowedFolders);
    static QString markdown(const VaultNote& note, const QString& createdISO, const QUuid& id,
        const std::optional<QString>& updatedISO = std::nullopt, const std::optional<QString>& origin = std::nullopt,
        const std::optional<QString>& device = std::nullopt, const std::optional<QString>& cleanedBy = std::nullopt,
        const std::optional<QString>& agentWriter = std::nullopt);
    // Files the note as a new file; never over an existing note. The path written, or none.
    static std::optional<QString> writeLocal(const VaultNote& note, const QString& vaultRoot, const QString& createdISO,
        const QString& collisionSuffix, const std::optional<QString>& origin = std::nullopt,
        const std::optional<QString>& device = std::nullopt, const std::optional<QString>& cleanedBy = std::nullopt);
    static QString withRefreshedSyncFields(
        const QString& text, const QString& updatedISO, const QUuid& newID, const std::optional<QString>& editedBy);
    static QString withFrontmatterType(const QString& text, const QString& folder);
    static QString noteType(const QString& folder);

    // --- daily, home, project, topic and first-run notes
    static bool appendToDailyNote(const QString& vaultRoot, const QString& dayStem, const QString& time,
        const QString& title, const QString& summary);
    static bool ensureHomeNote(const QString& vaultRoot);
    static bool ensureProjectNote(const QString& vaultRoot, const QString& project, const QString& createdISO);
    static std::optional<QString> appendToTopicNote(const VaultNote& note, const QString& vaultRoot,
        const QString& topic, const QString& createdISO, const QString& when);
    static QString topicSection(const VaultNote& note, const QString& when);
    // `dictateParagraph`, when given, says how this session starts a dictation in place of the general words.
    static bool ensureFirstRunNote(const QString& vaultRoot, bool alreadyWritten, const QString& createdISO,
        const QString& dictateParagraph = {});
    static QString homeNoteText();
    static QString firstRunNoteText(const QString& createdISO, const QString& dictateParagraph = {});
    static QString projectNoteText(const QString& project, const QString& createdISO);

    // --- moves, folders, trash, import, metadata edits and versions
    // The planned plain destination when the note moved.
    static std::optional<QString> executeMove(
        const ReFileMovePlan& plan, const QString& source, const QString& vaultRoot);
    static bool moveFolder(const QString& source, const QString& destination, const QString& vaultRoot,
        const vaultcrypto::VaultLockState& state, const FileSystem& fileSystem = FileSystem::standard());
    // Into the desktop's trash (the freedesktop trash folder), never a plain delete.
    static bool trashNote(const QString& path);
    static std::optional<QString> importMarkdownFile(const QString& source, const QString& vaultRoot);
    // An imported note's bytes as a new note `stem` in `folder` (an absolute folder inside the vault), unchanged;
    // sealed in an encrypted vault, refused while it is locked. A stem taken in the meantime (in either twin, any
    // letter case) makes the import of this file fail without a report. The path written, or none.
    static std::optional<QString> importNote(
        QByteArrayView data, const QString& folder, const QString& stem, const QString& vaultRoot);
    static bool executeMetadataEdit(const NoteEditPlanResult& result, const QString& path, const QString& updatedISO);
    static std::optional<QString> snapshotNoteVersion(
        const QString& path, const QString& vaultRoot, const QString& timestamp);

    // --- attachments, manual tasks and the recovery sweep
    using Listing = std::function<QSet<QString>(const QString& folder)>;
    // The final name inside "attachments", or none. Never replaces an existing file.
    static std::optional<QString> writeAttachment(const QByteArray& data, const QString& originalFilename,
        const QString& vaultRoot, const Listing& listing = attachmentListing);
    static QSet<QString> attachmentListing(const QString& folder);
    static bool appendAttachmentEmbeds(const QStringList& names, const QString& path);
    // Blocks the caller while the append runs on the manual task queue (inline when called on it).
    static bool appendManualTask(
        const QString& line, TaskPageKind kind, const QString& vaultRoot, const QString& createdISO);
    // The serial queue that orders every manual task append of the process; callers may run theirs on it.
    static SerialQueue& manualTaskAppendQueue();
    static QStringList sweepMisfiledRecoveryNotes(
        const QString& vaultRoot, const std::function<void(const QString&)>& log, const RecoverySweepRules& rules);
    static constexpr const char* manualTaskQueueLabel = "com.omberlyn.tollvane.manualTaskAppend";

    // Removes what writes of a killed run left behind (NoteFileSystem's temporary files). Launch calls it.
    static int removeStaleTemporaryFiles(const QString& vaultRoot, double minimumAgeSeconds = 0);
};

} // namespace tollvane
