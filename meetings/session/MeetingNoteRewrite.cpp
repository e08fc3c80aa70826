#include "meetings/session/MeetingNoteRewrite.h"

#include "foundation/MainThread.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/session/MeetingContinuation.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "vault/notes/OpenNoteDrafts.h"
#include "vault/notes/VaultWriter.h"

#include <QCoreApplication>
#include <QList>
#include <QRegularExpression>

namespace tollvane {

namespace {

using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultFileIO;

std::optional<QString> changeOnDisk(const QString& path, const MeetingNoteRewrite::Change& change)
{
    const auto state = VaultCryptoSession::current();
    const VaultFileIO::ReadResult read = VaultFileIO::readNote(path, state);
    if (read.kind != VaultFileIO::ReadResult::Case::content)
        return std::nullopt;
    const QByteArray bytes = read.content;
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return std::nullopt;
    const std::optional<QString> next = change(text);
    if (!next || *next == text)
        return std::nullopt;
    const VaultWriter::GuardedWrite outcome
        = VaultWriter::writeEditedNoteIfUnchanged(*next, path, QStringLiteral("meeting_note_rewrite_failed"), [path, bytes] {
              const VaultFileIO::ReadResult again = VaultFileIO::readNote(path, VaultCryptoSession::current());
              return again.kind == VaultFileIO::ReadResult::Case::content && again.content == bytes;
          });
    if (outcome != VaultWriter::GuardedWrite::written)
        return std::nullopt;
    return next;
}

// Where the transcript of a meeting note starts (after its heading line) and ends: the raw transcript's heading or
// the text's end.
struct Span {
    qsizetype from = -1;
    qsizetype to = -1;
};

Span lineAfter(const QString& note, const QString& heading, qsizetype from)
{
    qsizetype at = from;
    while ((at = note.indexOf(heading, at)) >= 0) {
        const bool lineStart = at == 0 || note[at - 1] == u'\n';
        const qsizetype end = at + heading.size();
        const bool lineEnd = end == note.size() || note[end] == u'\n' || note[end] == u'\r';
        if (lineStart && lineEnd) {
            const qsizetype next = note.indexOf(u'\n', end);
            return {at, next < 0 ? note.size() : next + 1};
        }
        at = end;
    }
    return {};
}

Span transcriptSpan(const QString& note)
{
    const Span heading = lineAfter(note, QString::fromLatin1(MeetingNote::transcriptHeading), 0);
    if (heading.from < 0)
        return {};
    const Span raw = lineAfter(note, QString::fromLatin1(MeetingNote::rawTranscriptHeading), heading.to);
    return {heading.to, raw.from < 0 ? note.size() : raw.from};
}

} // namespace

bool MeetingNoteRewrite::apply(const QString& path, const Change& change)
{
    bool wrote = false;
    const auto run = [&] {
        OpenNoteDrafts::write(path, [&]() -> std::optional<QString> {
            std::optional<QString> written = changeOnDisk(path, change);
            wrote = written.has_value();
            return written;
        });
    };
    if (!OpenNoteDrafts::anyHolder() || !QCoreApplication::instance())
        wrote = changeOnDisk(path, change).has_value();
    else
        MainThread::sync(run);
    return wrote;
}

std::optional<QString> MeetingNoteRewrite::withStandIns(const QString& note, const QList<MeetingStandInWords>& decoded)
{
    QString out = note;
    for (const MeetingStandInWords& standIn : decoded)
        out = standIn.appliedTo(out);
    return out != note ? std::optional<QString>(out) : std::nullopt;
}

std::optional<QString> MeetingNoteRewrite::withTranscript(const QString& note, const QString& transcript)
{
    const Span span = transcriptSpan(note);
    if (span.from < 0)
        return std::nullopt;
    QString out = note;
    qsizetype to = span.to;
    // A raw transcript kept below held the same words before the polish: the audio's words stand for both now.
    if (to < out.size()) {
        const qsizetype closed = out.indexOf(QStringLiteral("</details>"), to);
        if (closed >= 0) {
            const qsizetype lineEnd = out.indexOf(u'\n', closed);
            to = lineEnd < 0 ? out.size() : lineEnd + 1;
        }
    }
    out.replace(span.from, to - span.from, QLatin1Char('\n') + transcript.trimmed() + QLatin1Char('\n'));
    return out;
}

std::optional<QString> MeetingNoteRewrite::withSummary(
    const QString& note, const MeetingNote& made, const QString& written)
{
    if (MeetingContinuation::summarySections(note) != written)
        return std::nullopt;
    const QString out = MeetingContinuation::replaceSummarySections(note, made);
    return out != note ? std::optional<QString>(out) : std::nullopt;
}

bool MeetingNoteRewrite::withSummaryMadeAgain(const QString& path, const QString& written, const Structure& structure)
{
    if (!structure)
        return false;
    const std::optional<QString> note = VaultFileIO::readNoteString(path, VaultCryptoSession::current());
    // No mark ever goes to the model: a word still standing in waits for its decode.
    const QString transcript = note ? transcriptOf(*note) : QString();
    if (transcript.isEmpty() || MeetingStandIn::anyIn(transcript))
        return false;
    const std::optional<MeetingNote> made = structure(transcript);
    if (!made || made->structuringDegraded)
        return false;
    return apply(path, [&](const QString& text) { return withSummary(text, *made, written); });
}

QString MeetingNoteRewrite::transcriptOf(const QString& note)
{
    const Span span = transcriptSpan(note);
    return span.from < 0 ? QString() : note.mid(span.from, span.to - span.from).trimmed();
}

int MeetingNoteRewrite::wordCount(const QString& transcript)
{
    static const QRegularExpression speaker(QStringLiteral("^[^:\\n]{1,40}: "), QRegularExpression::MultilineOption);
    QString words = transcript;
    words.remove(speaker);
    return int(words.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

} // namespace tollvane
