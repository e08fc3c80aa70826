#include "meetings/finalize/TollvaneCloudAsk.h"

#include "cleanup/CleanupOutputSanitizer.h"
#include "design/L10n.h"
#include "meetings/attribution/MeetingTurnOrder.h"
#include "meetings/attribution/TranscriptTurns.h"

#include <QSet>
#include <algorithm>

namespace tollvane {

using apiclient::TollvaneAsk;
using apiclient::TollvaneMeeting;

namespace {

constexpr int kTimedOutCode = -1001; // the URL-loading error code of a request that timed out

} // namespace

const QList<TollvaneCloudAsk::Failure>& TollvaneCloudAsk::allFailures()
{
    static const QList<Failure> all {Failure::noTranscript, Failure::questionTooLong, Failure::callTooLong,
        Failure::serverNotUpdated, Failure::unavailable, Failure::busy, Failure::needsSignIn, Failure::timedOut,
        Failure::unreachable, Failure::serverError};
    return all;
}

TollvaneMeeting::WireTurns TollvaneCloudAsk::wireTurns(
    const QList<TranscriptTurn>& parsed, const QString& transcript, std::optional<int> recentTurns)
{
    if (parsed.isEmpty())
        return TollvaneMeetingNotes::turns(transcript);
    const QList<TranscriptTurn> chosen = recentTurns ? MeetingRecentTurns::select(parsed, *recentTurns) : parsed;
    QList<TollvaneMeeting::SpokenTurn> spoken;
    for (const TranscriptTurn& turn : chosen)
        spoken.append(TollvaneMeetingNotes::spokenTurn(turn));
    return TollvaneMeeting::turns(spoken);
}

TollvaneCloudAsk::Failure TollvaneCloudAsk::failure(const TollvaneAPIProvider::Result& result)
{
    using apiclient::TollvaneAPIFailure;
    if (result.failure == TollvaneAPIFailure::needsSignIn)
        return Failure::needsSignIn;
    if (result.failure == TollvaneAPIFailure::busy)
        return Failure::busy;
    if (result.failure == TollvaneAPIFailure::invalidRequest)
        return Failure::serverNotUpdated;
    if (result.httpStatus == 503)
        return Failure::unavailable;
    if (result.httpStatus != 0)
        return Failure::serverError;
    return result.urlErrorCode == kTimedOutCode ? Failure::timedOut : Failure::unreachable;
}

TollvaneCloudAsk::Failure TollvaneCloudAsk::failure(TollvaneAsk::Refusal refusal)
{
    switch (refusal) {
    case TollvaneAsk::Refusal::noQuestion:
        return Failure::serverError;
    case TollvaneAsk::Refusal::questionTooLong:
        return Failure::questionTooLong;
    case TollvaneAsk::Refusal::noTurns:
        return Failure::noTranscript;
    case TollvaneAsk::Refusal::tooManyTurns:
    case TollvaneAsk::Refusal::invalidTurnID:
    case TollvaneAsk::Refusal::bodyTooLarge:
        break;
    }
    return Failure::callTooLong;
}

QMap<int, double> TollvaneCloudAsk::turnStartSeconds(
    const QList<TranscriptTurn>& turns, const QList<std::optional<double>>& lineStarts)
{
    QMap<int, double> starts;
    qsizetype line = 0;
    for (const TranscriptTurn& turn : turns) {
        for (qsizetype i = line; i < line + turn.lines.size(); ++i)
            if (i < lineStarts.size() && lineStarts.at(i)) {
                starts.insert(turn.sequence, *lineStarts.at(i));
                break;
            }
        line += turn.lines.size();
    }
    return starts;
}

QList<TollvaneCloudAsk::Citation> TollvaneCloudAsk::citations(const QStringList& evidence,
    const TollvaneMeeting::KnownTurns& known, const QList<TranscriptTurn>& turns,
    const QList<std::optional<double>>& lineStarts)
{
    const QMap<int, double> starts = turnStartSeconds(turns, lineStarts);
    QSet<int> seen;
    QList<Citation> out;
    for (const QString& id : evidence) {
        const auto sequence = known.constFind(id);
        if (sequence == known.constEnd() || seen.contains(*sequence))
            continue;
        seen.insert(*sequence);
        const auto start = starts.constFind(*sequence);
        if (start != starts.constEnd())
            out.append({*sequence, *start});
    }
    std::stable_sort(out.begin(), out.end(), [](const Citation& a, const Citation& b) {
        return a.seconds != b.seconds ? a.seconds < b.seconds : a.sequence < b.sequence;
    });
    return out;
}

std::optional<int> TollvaneCloudAsk::jumpTarget(double seconds, const QList<int>& lineIDs,
    const QList<std::optional<double>>& lineStarts, const QList<int>& runIDs)
{
    std::optional<qsizetype> chosen;
    std::optional<qsizetype> last;
    for (qsizetype i = 0; i < lineIDs.size() && i < lineStarts.size(); ++i) {
        if (!lineStarts.at(i))
            continue;
        last = i;
        if (!chosen && *lineStarts.at(i) >= seconds)
            chosen = i;
    }
    if (!chosen)
        chosen = last;
    if (!chosen)
        return std::nullopt;
    for (qsizetype i = *chosen; i >= 0; --i)
        if (runIDs.contains(lineIDs.at(i)))
            return lineIDs.at(i);
    return std::nullopt;
}

const QMap<TollvaneCloudAsk::Failure, TollvaneCloudAsk::Line>& TollvaneCloudAsk::failureLines()
{
    static const QMap<Failure, Line> lines {
        {Failure::noTranscript, {"no_transcript", "Nothing to ask about yet: the call has no transcript."}},
        {Failure::questionTooLong, {"question_too_long", "That question is too long. Shorten it and ask again."}},
        {Failure::callTooLong, {"call_too_long", "This call is too long to ask about in one request."}},
        {Failure::serverNotUpdated,
            {"server_not_updated",
                "Tollvane Cloud cannot answer questions yet. The server update for Ask is not live. Try again later."}},
        {Failure::unavailable,
            {"unavailable", "Tollvane Cloud is not available right now. Try again in a moment."}},
        {Failure::busy, {"busy", "Tollvane Cloud is busy. Try again in a moment."}},
        {Failure::needsSignIn, {"needs_sign_in", "Sign in to Tollvane Cloud in Settings to ask about your meeting."}},
        {Failure::timedOut, {"timed_out", "Tollvane Cloud took too long to answer. Try again."}},
        {Failure::unreachable,
            {"unreachable", "Tollvane could not reach Tollvane Cloud. Check your connection and try again."}},
        {Failure::serverError, {"server_error", "Tollvane Cloud could not answer this time. Try again in a moment."}},
    };
    return lines;
}

QString TollvaneCloudAsk::failureText(Failure failure)
{
    const Line line = failureLines().value(failure);
    return L10n::string(
        QStringLiteral("library.meeting_companion.ask_cloud.") + line.key, QStringLiteral("Library"), line.english);
}

void TollvaneCloudAsk::ask(const QString& question, const QString& transcript,
    const QList<std::optional<double>>& lineStarts, const QString& userNotes, const QString& today, const Send& send,
    std::function<void(const Outcome&)> done, std::optional<int> recentTurns)
{
    const QList<TranscriptTurn> parsed = TranscriptTurns::parse(transcript);
    const TollvaneMeeting::WireTurns wire = wireTurns(parsed, transcript, recentTurns);
    const TollvaneAsk::Built built = TollvaneAsk::build(question, wire.turns, wire.known, userNotes, today);
    if (const auto* refusal = std::get_if<TollvaneAsk::Refusal>(&built))
        return done(failure(*refusal));
    if (!send)
        return done(Failure::unreachable);
    const TollvaneAsk::Request request = std::get<TollvaneAsk::Request>(built);
    send(request.body, TollvaneAsk::requestTimeout,
        [request, parsed, lineStarts, done = std::move(done)](const TollvaneAPIProvider::Result& result) {
            if (!result.text)
                return done(failure(result));
            const std::optional<TollvaneAsk::Answer> answer = TollvaneAsk::decode(*result.text);
            if (!answer)
                return done(Failure::serverError);
            const auto* answered = std::get_if<TollvaneAsk::Answered>(&*answer);
            if (!answered)
                return done(NotInTranscript {});
            done(Answered {CleanupOutputSanitizer::enforceEmDashBan(answered->text),
                citations(answered->evidence, request.knownTurns, parsed, lineStarts)});
        });
}

} // namespace tollvane
