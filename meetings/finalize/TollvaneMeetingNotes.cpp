#include "meetings/finalize/TollvaneMeetingNotes.h"

#include "cleanup/CleanupOutputSanitizer.h"
#include "diagnostics/MarrowbeckLog.h"
#include "markdown/NoteBlockParser.h"
#include "meetings/attribution/TranscriptTurns.h"

#include <QRegularExpression>
#include <algorithm>
#include <future>

namespace tollvane {

using apiclient::TollvaneMeeting;

namespace {

// Appends the line's provenance when its evidence names turns the request knows.
void addProvenance(QList<ProvenanceMarker::DerivedLine>& lines, const QString& markdown, const QStringList& evidence,
    const TollvaneMeeting::KnownTurns& known)
{
    const std::optional<ProvenanceMarker::Span> span = TollvaneMeetingNotes::evidenceSpan(evidence, known);
    if (!span)
        return;
    if (const std::optional<QString> text = TollvaneMeetingNotes::provenanceText(markdown))
        lines.append({*text, span->lower, span->upper});
}

QString hyphenatedOwner(const QString& owner)
{
    return owner.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(u'-');
}

bool isDayForm(const QString& text)
{
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return day.match(text).hasMatch();
}

} // namespace

std::optional<ProvenanceMarker::Span> TollvaneMeetingNotes::evidenceSpan(
    const QStringList& evidence, const TollvaneMeeting::KnownTurns& known)
{
    std::optional<ProvenanceMarker::Span> span;
    for (const QString& id : evidence) {
        const auto it = known.constFind(id);
        if (it == known.constEnd())
            continue;
        span = span ? ProvenanceMarker::Span {std::min(span->lower, *it), std::max(span->upper, *it)}
                    : ProvenanceMarker::Span {*it, *it};
    }
    return span;
}

std::optional<QString> TollvaneMeetingNotes::provenanceText(const QString& markdown)
{
    for (const NoteBlock& block : NoteBlockParser::parse(markdown))
        if (const std::optional<QString> text = NoteBlockParser::visibleText(block); text && !text->isEmpty())
            return text;
    return std::nullopt;
}

const QStringList& TollvaneMeetingNotes::defaultSections()
{
    static const QStringList sections = TollvaneMeeting::defaultSections;
    return sections;
}

TollvaneMeeting::SpokenTurn TollvaneMeetingNotes::spokenTurn(const TranscriptTurn& turn)
{
    QString label;
    if (const QString name = turn.speakerName.value_or(QString()).trimmed(); !name.isEmpty())
        label = name;
    else if (turn.speaker == TranscriptSpeaker::me)
        label = QStringLiteral("Me");
    else if (turn.speakerIndex)
        label = QStringLiteral("Speaker ") + QString::number(*turn.speakerIndex);
    else
        label = QStringLiteral("Them");
    return {TollvaneMeeting::truncatedUTF8(label, TollvaneMeeting::maxSpeakerBytes), turn.lines.join(u' '),
        turn.sequence};
}

TollvaneMeeting::WireTurns TollvaneMeetingNotes::turns(const QString& transcript)
{
    QList<TollvaneMeeting::SpokenTurn> spoken;
    const QList<TranscriptTurn> parsed = TranscriptTurns::parse(transcript);
    for (const TranscriptTurn& turn : parsed)
        spoken.append(spokenTurn(turn));
    if (parsed.isEmpty())
        if (const QString trimmed = transcript.trimmed(); !trimmed.isEmpty())
            spoken.append({std::nullopt, trimmed, std::nullopt});
    return TollvaneMeeting::turns(spoken);
}

std::optional<QList<TollvaneMeeting::TemplatePrompt>> TollvaneMeetingNotes::prompts(
    const std::optional<MeetingTemplate>& meetingTemplate)
{
    if (!meetingTemplate)
        return std::nullopt;
    QList<TollvaneMeeting::TemplatePrompt> prompts;
    for (const MeetingTemplate::Section& section : meetingTemplate->sections)
        prompts.append({section.header, section.prompt});
    return prompts;
}

MeetingNote TollvaneMeetingNotes::note(
    const TollvaneMeeting::Answer& answer, const TollvaneMeeting::Request& request, const QString& transcript)
{
    const TollvaneMeeting::KnownTurns& known = request.knownTurns;
    MeetingNote note;
    note.title = QStringLiteral("Meeting");
    note.tags = {QStringLiteral("meeting")};
    note.transcript = transcript;
    note.source = QStringLiteral("marrowbeck");
    QList<ProvenanceMarker::DerivedLine>& provenance = note.provenanceSpans;

    QStringList summary;
    QStringList summaryEvidence;
    for (const TollvaneMeeting::Item& item : answer.summary) {
        summary.append(item.text);
        summaryEvidence += item.evidence;
    }
    note.summary = summary.join(u' ');
    if (!note.summary.isEmpty())
        addProvenance(provenance, note.summary, summaryEvidence, known);

    for (const TollvaneMeeting::Item& item : answer.decisions) {
        note.decisions.append(item.text);
        addProvenance(provenance, QStringLiteral("- ") + item.text, item.evidence, known);
    }
    for (const TollvaneMeeting::Action& action : answer.actionItems) {
        ActionItem item;
        item.text = action.text;
        if (action.owner)
            item.owner = hyphenatedOwner(*action.owner);
        if (action.due && isDayForm(*action.due))
            item.due = action.due;
        note.actionItems.push_back(item);
        addProvenance(provenance, item.renderLine(false), action.evidence, known);
    }
    for (const TollvaneMeeting::Item& item : answer.openQuestions) {
        note.openQuestions.append(item.text);
        addProvenance(provenance, QStringLiteral("- ") + item.text, item.evidence, known);
    }

    if (request.templated) {
        QStringList blocks;
        for (const QString& heading : request.sections.headings()) {
            QStringList lines;
            for (const TollvaneMeeting::Section& section : answer.sections) {
                if (section.heading.toLower() != heading.toLower())
                    continue;
                for (const TollvaneMeeting::Item& item : section.items) {
                    const QString text = CleanupOutputSanitizer::enforceEmDashBan(item.text).trimmed();
                    if (text.isEmpty())
                        continue;
                    lines.append(QStringLiteral("- ") + text);
                    addProvenance(provenance, lines.last(), item.evidence, known);
                }
            }
            blocks.append(QStringLiteral("### ") + heading + QStringLiteral("\n\n")
                + (lines.isEmpty() ? QStringLiteral("Not discussed") : lines.join(u'\n')));
        }
        note.filledTemplateSection = blocks.join(QStringLiteral("\n\n"));
    }
    return note;
}

MeetingNote TollvaneMeetingNotes::note(
    const apiclient::TollvaneMeetingBlock::Payload& payload, const QString& phoneTranscript)
{
    using apiclient::TollvaneMeetingBlock;
    TollvaneMeeting::WireTurns wire
        = TollvaneMeeting::turns(TollvaneMeetingBlock::spokenTurns(phoneTranscript));
    if (TollvaneMeetingBlock::digest(wire.turns) != payload.turnsSHA256)
        wire.known.clear(); // made from other turns: its evidence points nowhere here
    TollvaneMeeting::Request request;
    request.turns = wire.turns;
    request.sections = TollvaneMeeting::Sections::plain(defaultSections());
    request.knownTurns = wire.known;
    return note(payload.answer, request, phoneTranscript);
}

std::optional<MeetingNote> TollvaneMeetingNotes::cloudNote(const QString& transcript,
    const std::optional<MeetingTemplate>& meetingTemplate, const QString& today, const Send& send, const Log& log)
{
    const auto write = [&log](const QString& line) { log ? log(line) : MarrowbeckLog::write(line); };
    const TollvaneMeeting::WireTurns wire = turns(transcript);
    const TollvaneMeeting::Built built = TollvaneMeeting::build(wire.turns, wire.known, prompts(meetingTemplate), today);
    if (const auto* refusal = std::get_if<TollvaneMeeting::Refusal>(&built)) {
        write(TollvaneAPILog::meetingNotSentLine(*refusal));
        return std::nullopt;
    }
    const auto& request = std::get<TollvaneMeeting::Request>(built);
    if (!send)
        return std::nullopt;
    const TollvaneAPIProvider::Result result = send(request.body, TollvaneMeeting::requestTimeout);
    if (!result.text)
        return std::nullopt;
    const std::optional<TollvaneMeeting::Answer> answer = TollvaneMeeting::decode(*result.text);
    if (!answer) {
        write(QStringLiteral("[tollvane.meeting_output_unusable]"));
        return std::nullopt;
    }
    return note(*answer, request, transcript);
}

void TollvaneMeetingNotes::processResult(
    const QByteArray& body, double timeout, std::function<void(TollvaneAPIProvider::Result)> done)
{
    TollvaneAPIProvider::shared().process(body, timeout, std::move(done));
}

TollvaneMeetingNotes::Send TollvaneMeetingNotes::blockingSend()
{
    return [](const QByteArray& body, double timeout) {
        auto promise = std::make_shared<std::promise<TollvaneAPIProvider::Result>>();
        std::future<TollvaneAPIProvider::Result> future = promise->get_future();
        processResult(body, timeout, [promise](TollvaneAPIProvider::Result result) { promise->set_value(result); });
        return future.get();
    };
}

QString MeetingNotesGate::resolution(const QString& configuredProvider, bool localOnlyAI)
{
    return localOnlyAI ? QStringLiteral("builtin") : configuredProvider;
}

} // namespace tollvane
