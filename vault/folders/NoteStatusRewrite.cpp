#include "vault/folders/NoteStatusRewrite.h"
#include "diagnostics/ErrorReporter.h"
#include "foundation/MainThread.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "vault/OwnWriteLedger.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultFrontmatter.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/NoteStatusFrontmatter.h"

namespace tollvane {

using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultLockState;

namespace {

bool matches(const std::optional<QString>& status, const QString& oldName)
{
    return status && FolderText::trimSpacesAndTabs(*status).toLower() == oldName.toLower();
}

} // namespace

QStringList NoteStatusRewrite::candidates(const QList<NoteEntry>& notes, const QString& oldName)
{
    QStringList out;
    for (const NoteEntry& note : notes)
        if (matches(note.second, oldName))
            out.append(note.first);
    return out;
}

NoteStatusRewrite::Outcome NoteStatusRewrite::rewriteFiles(const QStringList& paths, const QString& oldName,
    const std::optional<QString>& newName, const VaultLockState& state)
{
    Outcome outcome;
    if (paths.isEmpty())
        return outcome;
    if (state.kind() == VaultLockState::Case::locked) {
        outcome.failed = int(paths.size());
        return outcome;
    }
    for (const QString& path : paths) {
        const std::optional<QString> raw = VaultFileIO::readNoteString(path, state);
        if (!raw) {
            ++outcome.failed;
            continue;
        }
        // The note may have changed since the scan: only a note that still carries the old name is touched.
        if (!matches(VaultLibrary::frontmatterStatus(*raw), oldName))
            continue;
        const std::optional<QString> rewritten = NoteStatusFrontmatter::withStatus(*raw, newName);
        if (!rewritten) {
            ++outcome.failed;
            continue;
        }
        if (*rewritten == *raw)
            continue;
        const VaultFileIO::WriteResult result = VaultFileIO::writeNote(*rewritten, path, state);
        switch (result.kind) {
        case VaultFileIO::WriteResult::Case::wrote:
            OwnWriteLedger::shared().record(result.path);
            VaultChangeSequence::announce();
            ++outcome.changed;
            break;
        case VaultFileIO::WriteResult::Case::failed:
            ErrorReporter::report(ErrorArea::vault, QStringLiteral("note_metadata_write_failed"),
                QStringLiteral("VaultWriter.rewriteNoteStatus(from:to:) write failed: ") + result.failure);
            ++outcome.failed;
            break;
        case VaultFileIO::WriteResult::Case::refusedLocked:
            ErrorReporter::report(ErrorArea::vault, QStringLiteral("note_metadata_write_failed"),
                QStringLiteral("VaultWriter.rewriteNoteStatus(from:to:) refused a write into a locked vault"));
            ++outcome.failed;
            break;
        }
    }
    return outcome;
}

NoteStatusRewriter& NoteStatusRewriter::shared()
{
    static NoteStatusRewriter* rewriter = new NoteStatusRewriter();
    return *rewriter;
}

NoteStatusRewriter::NoteStatusRewriter()
    : m_queue(QStringLiteral("com.omberlyn.tollvane.noteStatusRewrite"))
{
}

void NoteStatusRewriter::rewrite(const QStringList& paths, const QString& oldName,
    const std::optional<QString>& newName, std::function<void(NoteStatusRewrite::Outcome)> done)
{
    m_queue.async([paths, oldName, newName, done = std::move(done)] {
        const NoteStatusRewrite::Outcome outcome
            = NoteStatusRewrite::rewriteFiles(paths, oldName, newName, vaultcrypto::VaultCryptoSession::current());
        if (done)
            MainThread::async([done, outcome] { done(outcome); });
    });
}

} // namespace tollvane
