#include "meetings/session/ActionItemReviewContext.h"

#include "markdown/NoteBlockParser.h"
#include "meetings/attribution/TranscriptTurns.h"
#include "meetings/session/MeetingContinuation.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "vault/VaultFrontmatter.h"
#include "vault/folders/NoteProvenanceSidecar.h"

#include <QStringDecoder>

namespace tollvane {

namespace {

constexpr qsizetype kQuoteLimit = 280;

} // namespace

std::optional<QList<ActionItemReview::Quote>> ActionItemReviewContext::quotes(
    const QString& rawLine, const NoteProvenance& provenance, const QString& noteBody)
{
    qsizetype start = 0;
    while (start < rawLine.size() && (rawLine[start] == u' ' || rawLine[start] == u'\t'))
        ++start;
    std::optional<QString> visible;
    for (const NoteBlock& block : NoteBlockParser::parse(QStringView(rawLine).mid(start))) {
        visible = NoteBlockParser::visibleText(block);
        if (visible && !visible->isEmpty())
            break;
        visible.reset();
    }
    if (!visible)
        return std::nullopt;
    const QString hash = NoteProvenance::contentHash(*visible);
    const BlockProvenance* written = nullptr;
    for (const BlockProvenance& entry : provenance.blocks)
        if (entry.contentHash == hash && entry.origin.kind == BlockOrigin::Case::ai) {
            written = &entry;
            break;
        }
    if (!written)
        return std::nullopt;
    const std::optional<QString> transcript = MeetingContinuation::transcriptText(noteBody);
    if (!transcript)
        return std::nullopt;
    QList<ActionItemReview::Quote> out;
    for (const TranscriptTurn& turn : TranscriptTurns::parse(*transcript)) {
        if (turn.sequence < written->origin.spanLower || turn.sequence > written->origin.spanUpper)
            continue;
        QString text = turn.text().trimmed();
        if (text.isEmpty())
            continue;
        if (text.size() > kQuoteLimit)
            text = text.left(kQuoteLimit - 1).trimmed() + QStringLiteral("\u2026");
        out.append({turn.speaker == TranscriptSpeaker::me ? ActionItemReview::Quote::Speaker::me
                                                          : ActionItemReview::Quote::Speaker::them,
            text});
        if (out.size() == 2)
            break;
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QList<ActionItemReview::Quote>> ActionItemReviewContext::load(
    const QString& notePath, const QString& rawLine)
{
    const vaultcrypto::VaultFileIO::ReadResult read
        = vaultcrypto::VaultFileIO::readNote(notePath, vaultcrypto::VaultCryptoSession::current());
    if (read.kind != vaultcrypto::VaultFileIO::ReadResult::Case::content)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(read.content);
    if (utf8.hasError())
        return std::nullopt;
    // The lock state is read again: the vault may have locked while the note was read.
    const NoteProvenance provenance = NoteProvenanceSidecar::load(notePath, vaultcrypto::VaultCryptoSession::current());
    return quotes(rawLine, provenance, VaultLibrary::body(text));
}

} // namespace tollvane
