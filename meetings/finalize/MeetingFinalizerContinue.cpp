// The continuation of an earlier meeting's note by a resumed call: both reads of the note, the rebuilt sections and
// the write, in place of a new note.
#include "meetings/finalize/MeetingFinalizer.h"

#include "diagnostics/ErrorReporter.h"
#include "meetings/finalize/MeetingNotesEnhance.h"
#include "meetings/session/MeetingContinuation.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "vault/OwnWriteLedger.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultIndex.h"

#include <QStringDecoder>

namespace tollvane {

using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultFileIO;

namespace {

std::optional<QString> readText(const QString& path)
{
    const auto read = VaultFileIO::readNote(path, VaultCryptoSession::current());
    if (read.kind != VaultFileIO::ReadResult::Case::content)
        return std::nullopt;
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(read.content);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<FinalizeResult> MeetingFinalizer::continueNote(const Continuation& continuation) const
{
    const QString& segment = continuation.segment;
    if (segment.isEmpty())
        return std::nullopt;
    const std::optional<QString> first = readText(continuation.notePath);
    if (!first)
        return std::nullopt;
    const QString clock = continuation.resumedAt.toLocalTime().toString(QStringLiteral("HH:mm"));
    const QString transcript
        = MeetingContinuation::transcriptText(MeetingContinuation::appendSegment(*first, segment, clock))
              .value_or(segment);

    QStringList tags;
    QStringList projects;
    if (const std::optional<QString> root = resolvedRoot()) {
        tags = VaultIndex::tags(*root, VaultCryptoSession::current());
        projects = VaultIndex::projects(*root);
    }
    const std::optional<MeetingNote> structured
        = structure && !cleanupOff ? structure(transcript, tags, projects) : std::nullopt;
    const QString pad = continuation.scratchNotes ? continuation.scratchNotes().trimmed() : QString();

    // The user may have edited the note while the model worked: the segment goes onto what is there now.
    const std::optional<QString> fresh = readText(continuation.notePath);
    if (!fresh)
        return std::nullopt;
    QString body = MeetingContinuation::appendSegment(*fresh, segment, clock);
    if (structured && !structured->structuringDegraded)
        body = MeetingContinuation::replaceSummarySections(body, *structured);
    const QString merged = continuation.padToMerge ? continuation.padToMerge(continuation.carriedPad, pad) : pad;
    if (!merged.trimmed().isEmpty())
        body = ScratchPadMerge::decide(body, merged);

    const VaultFileIO::WriteResult written = VaultFileIO::writeNote(body, continuation.notePath);
    if (written.kind != VaultFileIO::WriteResult::Case::wrote) {
        ErrorReporter::report(ErrorArea::meeting, QStringLiteral("meeting_note_write_failed"),
            QStringLiteral("MeetingFinalizer continue write failed"));
        return FinalizeResult {};
    }
    OwnWriteLedger::shared().record(written.path);
    VaultChangeSequence::announce();
    FinalizeResult result;
    result.url = written.path;
    result.structured = structured.has_value();
    result.scratchMerged = pad;
    return result;
}

} // namespace tollvane
