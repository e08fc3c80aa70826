#include "meetings/finalize/MeetingTranscriptPolish.h"

#include "cleanup/CleanupWindowing.h"
#include "cleanup/MeetingPrompts.h"
#include "meetings/attribution/TranscriptTurns.h"
#include "meetings/finalize/MeetingPolishLabelGuard.h"
#include "packages/KlavonKit/KlavonText/TextCharacters.h"

#include <QRegularExpression>

namespace tollvane {

using klavon::TextCharacters;

namespace {

void log(const MeetingTranscriptPolish::Request& request, const QString& line)
{
    if (request.log)
        request.log(line);
}

QDateTime now(const MeetingTranscriptPolish::Request& request)
{
    return request.now ? request.now() : QDateTime::currentDateTimeUtc();
}

qsizetype trailingWhitespaceStart(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return end;
}

// The reply inside a fence that wraps all of it ("```" or "```text" on the first line, "```" on the last).
QString withoutWholeFence(const QString& reply)
{
    const QString trimmed = reply.trimmed();
    if (!trimmed.startsWith(QStringLiteral("```")) || !trimmed.endsWith(QStringLiteral("```")) || trimmed.size() < 6)
        return reply;
    const qsizetype firstBreak = trimmed.indexOf(u'\n');
    const qsizetype closing = trimmed.size() - 3;
    if (firstBreak < 0 || firstBreak >= closing)
        return reply;
    // Only an info word may follow the opening fence; anything else is text, not a fence.
    if (trimmed.mid(3, firstBreak - 3).trimmed().contains(u' '))
        return reply;
    return trimmed.mid(firstBreak + 1, closing - firstBreak - 1);
}

using WindowResult = CleanupWindowing::WindowResult;

QString folded(QStringView line)
{
    return line.trimmed().toString().toCaseFolded().simplified();
}

// Whether the reply repeats a line of the instructions the window was sent with (one the window itself does not
// hold): a model that echoes its prompt puts it into the transcript.
bool carriesPromptLines(const QString& raw, const QString& reply)
{
    const QString prompt = MeetingPrompts::meetingPolishPrompt(raw);
    const QString instructions = prompt.left(prompt.size() - raw.size());
    const QString heard = folded(raw);
    const QString replied = folded(reply);
    for (QStringView line : QStringView(instructions).split(u'\n')) {
        QString text = folded(line);
        if (text.startsWith(QStringLiteral("- ")))
            text = text.mid(2);
        if (text.count(u' ') < 1 || heard.contains(text))
            continue;
        if (replied.contains(text))
            return true;
    }
    return false;
}

WindowResult judgeText(const MeetingTranscriptPolish::Request& request, const QString& raw, const QString& reply)
{
    const qsizetype rawChars = TextCharacters::countOf(raw);
    const qsizetype replyChars = TextCharacters::countOf(reply);
    if ((reply.trimmed().isEmpty() && rawChars > 0) || (rawChars >= 120 && rawChars > 2 * replyChars)) {
        log(request,
            QStringLiteral("meeting: polish window rejected (too lossy): in=%1 out=%2 chars")
                .arg(rawChars)
                .arg(replyChars));
        return CleanupWindowing::Rejected {raw};
    }
    // A clean-up fixes words and marks; a reply much longer than what was said added words nobody said.
    if (replyChars > rawChars * 3 / 2 + MeetingTranscriptPolish::growthSlackChars) {
        log(request,
            QStringLiteral("meeting: polish window rejected (grew past the bound): in=%1 out=%2 chars")
                .arg(rawChars)
                .arg(replyChars));
        return CleanupWindowing::Rejected {raw};
    }
    if (carriesPromptLines(raw, reply)) {
        log(request,
            QStringLiteral("meeting: polish window rejected (repeats the prompt): in=%1 out=%2 chars")
                .arg(rawChars)
                .arg(replyChars));
        return CleanupWindowing::Rejected {raw};
    }
    const QString cleaned
        = MeetingPolishLabelSplit::splitMidLineLabels(MeetingTranscriptPolish::restoredReply(reply, raw));
    const auto verdict = MeetingPolishLabelGuard::verdict(raw, cleaned, {});
    if (!verdict.accepted()) {
        log(request,
            MeetingTranscriptPolish::Log::windowLabelRejected(MeetingPolishLabelGuard::logName(*verdict.rejected),
                TranscriptTurns::parse(raw).size(), TranscriptTurns::parse(cleaned).size()));
        return CleanupWindowing::Rejected {raw};
    }
    log(request,
        QStringLiteral("meeting: polish window applied: in=%1 out=%2 chars")
            .arg(rawChars)
            .arg(TextCharacters::countOf(cleaned)));
    return CleanupWindowing::Cleaned {cleaned};
}

} // namespace

const QString MeetingTranscriptPolish::systemPrompt
    = QStringLiteral("You clean up a meeting transcript for a reader, without changing what was actually said.");

QStringList MeetingTranscriptPolish::windows(const QString& transcript, const QString& provider)
{
    const CleanupWindowing::Sizes sizes = CleanupWindowing::sizes(provider);
    return CleanupWindowing::windows(transcript, sizes.target, sizes.threshold, sizes.hardCutThreshold);
}

QString MeetingTranscriptPolish::restoredReply(const QString& reply, const QString& rawWindow)
{
    const QString inner = withoutWholeFence(reply);
    return inner.left(trailingWhitespaceStart(inner)) + rawWindow.mid(trailingWhitespaceStart(rawWindow));
}

MeetingTranscriptPolish::Result MeetingTranscriptPolish::polish(const Request& request)
{
    const QString& transcript = request.transcript;
    if (transcript.isEmpty())
        return {};
    if (request.provider == u"tollvane" && !request.cloudWindow) {
        log(request,
            QStringLiteral("meeting: polish skipped, provider=%1 does not polish transcripts").arg(request.provider));
        return {transcript, transcript, false, 0};
    }
    const QDateTime started = now(request);
    const QStringList windows = MeetingTranscriptPolish::windows(transcript, request.provider);
    const qsizetype chars = TextCharacters::countOf(transcript);
    log(request, Log::polishStart(chars, windows.size()));

    int consecutiveFailures = 0;
    int sent = 0;
    int skipped = 0;
    QList<WindowResult> results;
    for (const QString& window : windows) {
        if (consecutiveFailures >= breakerLimit) {
            results << CleanupWindowing::Unreachable {};
            ++skipped;
            continue;
        }
        ++sent;
        std::optional<QString> text;
        bool keptRawByServer = false;
        if (request.provider == u"tollvane" && request.cloudWindow) {
            const CloudWindowReply reply = request.cloudWindow(window);
            if (reply.kind == CloudWindowReply::Case::polished)
                text = reply.text;
            keptRawByServer = reply.kind == CloudWindowReply::Case::serverKeptRaw;
        } else if (request.complete) {
            text = request.complete(systemPrompt, MeetingPrompts::meetingPolishPrompt(window));
        }
        const qsizetype windowChars = TextCharacters::countOf(window);
        if (keptRawByServer) {
            log(request,
                QStringLiteral("meeting: polish window kept raw by the server (polish_fallback): in=%1 chars")
                    .arg(windowChars));
            consecutiveFailures = 0;
            results << CleanupWindowing::Rejected {window};
        } else if (!text) {
            log(request,
                QStringLiteral("meeting: polish window unreachable — keeping raw: in=%1 chars").arg(windowChars));
            ++consecutiveFailures;
            results << CleanupWindowing::Unreachable {};
        } else {
            consecutiveFailures = 0;
            results << judgeText(request, window, *text);
        }
    }
    if (consecutiveFailures >= breakerLimit && skipped > 0)
        log(request, CloudPolishBreaker::stoppedLine(sent, skipped, windows.size()));

    // The cleaned windows already end as their raw windows did, so they join with nothing between them.
    Result result;
    result.rawTranscript = transcript;
    result.windowCount = windows.size();
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (const auto* cleaned = std::get_if<CleanupWindowing::Cleaned>(&results[i])) {
            result.polishedTranscript += cleaned->text;
            result.applied = true;
        } else {
            result.polishedTranscript += windows[i];
        }
    }
    const double seconds = started.msecsTo(now(request)) / 1000.0;
    log(request,
        QStringLiteral("meeting: polish complete in %1s (%2 windows, %3 chars)")
            .arg(seconds, 0, 'f', 1)
            .arg(windows.size())
            .arg(chars));
    return result;
}

QString MeetingTranscriptPolish::Log::polishStart(qsizetype chars, qsizetype windows)
{
    return QStringLiteral("meeting: polish start chars=%1 windows=%2").arg(chars).arg(windows);
}

QString MeetingTranscriptPolish::Log::windowLabelRejected(
    const QString& reason, qsizetype rawTurns, qsizetype cleanedTurns)
{
    return QStringLiteral("meeting: polish window rejected reason=%1 turns raw=%2 cleaned=%3")
        .arg(reason)
        .arg(rawTurns)
        .arg(cleanedTurns);
}

QString CloudPolishBreaker::stoppedLine(int sent, int skipped, int windows)
{
    return QStringLiteral("meeting: polish stopped after 3 failures: sent=%1 kept raw=%2 windows=%3")
        .arg(sent)
        .arg(skipped)
        .arg(windows);
}

} // namespace tollvane
