#include "meetings/finalize/MeetingNotesEnhancement.h"

#include "cleanup/CleanupOutputSanitizer.h"
#include "cleanup/CleanupPrefs.h"
#include "diagnostics/MarrowbeckLog.h"
#include "meetings/finalize/MeetingNotesFill.h"
#include "meetings/finalize/MeetingNotesOutline.h"
#include "meetings/templates/MeetingTemplateEnhance.h"
#include "packages/KlavonKit/KlavonText/TextCharacters.h"
#include "packages/TollvaneAPIClient/Utf8Text.h"
#include "vault/folders/ProvenanceMarker.h"

#include <QSet>
#include <QTextBoundaryFinder>

namespace tollvane {

namespace {

QString numbered(const QString& transcript)
{
    return ProvenanceMarker::numberedTranscript(transcript).trimmed();
}

// The text after its first `count` user-perceived characters.
QString droppingFirstCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype i = 0; i < count && finder.toNextBoundary() >= 0; ++i) { }
    return finder.position() < 0 ? QString() : text.mid(finder.position());
}

} // namespace

MeetingNotesEnhancement::Complete MeetingNotesEnhancement::providerCompletion(
    const QString& provider, const MeetingStructuringRoute::Completions& completions)
{
    return [provider, completions](const QString& system, const QString& user) -> std::optional<QString> {
        // Read at call time: the switch may have been turned on while the meeting ran.
        if (CleanupPrefs::localOnlyAI() && provider != u"builtin")
            return std::nullopt;
        if (provider == u"tollvane")
            return std::nullopt;
        if (provider == u"ollama")
            return completions.ollama ? completions.ollama(system, user, localContextTokens).text : std::nullopt;
        if (provider == u"builtin")
            return completions.builtin ? completions.builtin(system, user, localContextTokens).text : std::nullopt;
        if (provider == u"openrouter")
            return completions.openRouter ? completions.openRouter(system, user, MeetingStructuringRoute::plainTimeout)
                                          : std::nullopt;
        if (provider == u"chatgpt")
            return completions.chatgpt ? completions.chatgpt(system, user) : std::nullopt;
        return completions.claude ? completions.claude(system, user, claudeTimeout) : std::nullopt;
    };
}

QString MeetingNotesEnhancement::scratchPrompt()
{
    return MeetingNotesFill::basePrompt() + MeetingNotesFill::sourceTrackingRules();
}

QString MeetingNotesEnhancement::templatePrompt(const MeetingTemplate& meetingTemplate)
{
    return MeetingNotesFill::basePrompt() + MeetingTemplateEnhance::templateContract(meetingTemplate)
        + QStringLiteral("\n\n") + MeetingNotesFill::sourceTrackingRules();
}

QString MeetingNotesEnhancement::transcriptBlock(const QString& transcript)
{
    const QString text = numbered(transcript);
    if (text.isEmpty())
        return QStringLiteral("(no transcript captured yet)");
    const qsizetype count = klavon::TextCharacters::countOf(text);
    if (count <= transcriptTail)
        return MeetingNotesFill::removingFenceTags(text);
    // The tail by user-perceived characters: drop the first (count - tail) of them.
    const QString tail = droppingFirstCharacters(text, count - transcriptTail);
    return QStringLiteral("(earlier transcript omitted)\n") + MeetingNotesFill::removingFenceTags(tail);
}

std::optional<QString> MeetingNotesEnhancement::enhanceScratchNotes(
    const QString& notes, const QString& transcript, const Complete& complete)
{
    if (!CleanupPrefs::useClaude() || notes.trimmed().isEmpty() || !complete)
        return std::nullopt;
    const MeetingNotesOutline outline = MeetingNotesOutline::parse(notes);
    if (!outline.headings.isEmpty())
        return MeetingNotesFill::fill(outline, notes, transcript, complete);
    const std::optional<QString> reply
        = complete(scratchPrompt(), MeetingNotesFill::userMessage(transcriptBlock(transcript), notes));
    if (!reply)
        return std::nullopt;
    const QString text = CleanupOutputSanitizer::enforceEmDashBan(reply->trimmed());
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> MeetingNotesEnhancement::enhanceTemplatedNotes(
    const MeetingTemplate& meetingTemplate, const QString& notes, const QString& transcript, const Complete& complete)
{
    if (!CleanupPrefs::useClaude() || transcript.trimmed().isEmpty() || !complete)
        return std::nullopt;
    const QString system = templatePrompt(meetingTemplate);
    const QString text = numbered(transcript);
    if (klavon::TextCharacters::countOf(text) <= transcriptTail)
        return complete(system, MeetingNotesFill::userMessage(transcriptBlock(transcript), notes));
    QStringList replies;
    for (const QString& window : MeetingNotesFill::windows(text, transcriptTail))
        if (const std::optional<QString> reply = complete(
                system, MeetingNotesFill::userMessage(MeetingNotesFill::removingFenceTags(window.trimmed()), notes)))
            replies.append(*reply);
    return mergedReplies(meetingTemplate, replies);
}

MeetingTranscriptPolish::Result MeetingNotesEnhancement::polishTranscript(const QString& transcript,
    const QString& provider, const MeetingStructuringRoute::Completions& completions,
    const MeetingTranscriptPolish::LogSink& log)
{
    MeetingTranscriptPolish::Request request;
    request.transcript = transcript;
    request.provider = provider;
    request.log = log ? log : [](const QString& line) { MarrowbeckLog::write(line); };
    if (provider == u"tollvane")
        request.cloudWindow = cloudPolishWindow(provider, completions, request.log);
    request.complete = providerCompletion(provider, completions);
    return MeetingTranscriptPolish::polish(request);
}

MeetingTranscriptPolish::CloudWindow MeetingNotesEnhancement::cloudPolishWindow(const QString& provider,
    const MeetingStructuringRoute::Completions& completions, const MeetingTranscriptPolish::LogSink& log)
{
    using Reply = MeetingTranscriptPolish::CloudWindowReply;
    return [provider, send = completions.cloudPolish, log](const QString& window) {
        if (CleanupPrefs::localOnlyAI() && provider != u"builtin")
            return Reply::unreachable();
        const auto notSent = [&log](const char* reason) {
            const QString kind = TollvaneAPIProvider::requestKinds().contains(QStringLiteral("polish"))
                ? QStringLiteral("polish")
                : QStringLiteral("unknown");
            log(QStringLiteral("[tollvane.not_sent kind=") + kind + QStringLiteral(" reason=") + QLatin1String(reason)
                + u']');
            return Reply::unreachable();
        };
        if (window.trimmed().isEmpty())
            return notSent("empty_input");
        if (apiclient::Utf8Text::length(window) > cloudPolishWindowBytes)
            return notSent("input_too_large");
        if (!send)
            return Reply::unreachable();
        const TollvaneCloudPolish::Reply reply = send(TollvaneCloudPolish::body(window, {}));
        if (!reply.result.text)
            return Reply::unreachable();
        if (reply.serverKeptRaw)
            return Reply::serverKeptRaw();
        return Reply::polished(*reply.result.text);
    };
}

std::optional<QString> MeetingNotesEnhancement::mergedReplies(
    const MeetingTemplate& meetingTemplate, const QStringList& replies)
{
    const QString notDiscussed = QString::fromLatin1(MeetingTemplateEnhance::notDiscussed).toLower();
    QList<QStringList> bodies(meetingTemplate.sections.size());
    QList<QSet<QString>> seen(meetingTemplate.sections.size());
    bool answered = false;
    for (const QString& reply : replies) {
        if (!MeetingTemplateEnhance::answersTemplate(meetingTemplate, reply))
            continue;
        answered = true;
        // The reply cut into the template's sections, each "### header\n\nbody", in the template's order.
        const QStringList sections = MeetingTemplateEnhance::section(meetingTemplate, reply)
                                         .value_or(QString())
                                         .split(QStringLiteral("\n\n### "));
        for (qsizetype i = 0; i < sections.size() && i < bodies.size(); ++i) {
            const qsizetype bodyAt = sections[i].indexOf(QStringLiteral("\n\n"));
            if (bodyAt < 0)
                continue;
            for (const QString& line : sections[i].mid(bodyAt + 2).split(u'\n')) {
                const QString key = ProvenanceMarker::strip(line.trimmed()).text.trimmed();
                if (key.isEmpty() || key.toLower() == notDiscussed || seen[i].contains(key))
                    continue;
                seen[i].insert(key);
                bodies[i].append(line);
            }
        }
    }
    if (!answered)
        return std::nullopt;
    QStringList out;
    for (qsizetype i = 0; i < bodies.size(); ++i)
        out.append(QStringLiteral("### ") + meetingTemplate.sections[i].header + u'\n' + bodies[i].join(u'\n'));
    return out.join(QStringLiteral("\n\n"));
}

} // namespace tollvane
