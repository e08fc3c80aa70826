#include "meetings/finalize/TollvaneCloudNotes.h"

#include "cleanup/CleanupOutputSanitizer.h"
#include "cleanup/CleanupPrefs.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "meetings/finalize/MeetingNotesOutline.h"

#include <QDateTime>
#include <QSet>
#include <chrono>
#include <thread>

namespace tollvane {

using apiclient::TollvaneMeeting;
using NotesV3 = TollvaneMeeting::NotesV3;

namespace {

QSet<QString> keySet(const QStringList& headings)
{
    QSet<QString> keys;
    for (const QString& heading : headings)
        keys.insert(MeetingNotesOutline::keyForm(heading));
    return keys;
}

} // namespace

TollvaneCloudNotes::Plan TollvaneCloudNotes::plan(const QString& rawNotes, const QStringList& templateHeaders)
{
    if (rawNotes.trimmed().isEmpty())
        return Plan::empty;
    const QSet<QString> templateKeys = keySet(templateHeaders);
    for (const MeetingNotesOutline::Heading& heading : MeetingNotesOutline::parse(rawNotes).headings)
        if (!templateKeys.contains(MeetingNotesOutline::keyForm(heading.name)))
            return rawNotes.toUtf8().size() <= NotesV3::maxUserNotesBytes ? Plan::fill : Plan::unsuitable;
    return Plan::unsuitable;
}

std::optional<ProvenanceMarker::Stripped> TollvaneCloudNotes::render(
    const NotesV3::Note& note, const TollvaneMeeting::KnownTurns& known, const QStringList& droppingHeadings)
{
    const QSet<QString> dropped = keySet(droppingHeadings);
    ProvenanceMarker::Stripped out;
    QStringList sections;
    // A call line is cleaned and recorded; the user's own text stays as typed.
    const auto lineOf = [&](const QString& prefix, const QString& text, NotesV3::Source source,
                            const QStringList& evidence) {
        if (source == NotesV3::Source::user)
            return prefix + text;
        const QString line = prefix + CleanupOutputSanitizer::enforceEmDashBan(text);
        if (const auto turns = TollvaneMeetingNotes::evidenceSpan(evidence, known))
            out.derived.append(
                {TollvaneMeetingNotes::provenanceText(line).value_or(line), turns->lower, turns->upper});
        return line;
    };
    for (const QList<NotesV3::Topic>* list : {&note.topics, &note.sections}) {
        for (const NotesV3::Topic& topic : *list) {
            if (!topic.heading.isEmpty() && dropped.contains(MeetingNotesOutline::keyForm(topic.heading)))
                continue;
            QStringList lines;
            if (!topic.heading.isEmpty())
                lines.append(QStringLiteral("### ") + topic.heading);
            for (const NotesV3::Bullet& bullet : topic.bullets) {
                lines.append(lineOf(QStringLiteral("- "), bullet.text, bullet.source, bullet.evidence));
                for (const NotesV3::Child& child : bullet.children)
                    lines.append(lineOf(QStringLiteral("  - "), child.text, child.source, child.evidence));
            }
            if (!lines.isEmpty())
                sections.append(lines.join(u'\n'));
        }
    }
    if (sections.isEmpty())
        return std::nullopt;
    out.text = sections.join(QStringLiteral("\n\n"));
    return out;
}

TollvaneCloudNotes::Gate MeetingCloudNotes::gate(const QString& pinnedProvider)
{
    return {CleanupPrefs::useClaude(), CleanupPrefs::cleanupProvider(), CleanupPrefs::localOnlyAI(), pinnedProvider};
}

std::optional<TollvaneCloudNotes::Outcome> MeetingCloudNotes::enhanceNotes(
    const TollvaneCloudNotes::Input& input, const TollvaneCloudNotes::Gate& gate, const Environment& env)
{
    using Outcome = TollvaneCloudNotes::Outcome;
    if (!gate.useClaude || input.rawNotes.trimmed().isEmpty() || gate.localOnlyAI)
        return std::nullopt;
    // The notes and the transcript go to the cloud only for a meeting whose provider is the cloud service.
    if (gate.pinnedProvider != u"tollvane")
        return std::nullopt;
    switch (TollvaneCloudNotes::plan(input.rawNotes, input.templateHeaders)) {
    case TollvaneCloudNotes::Plan::empty:
        return std::nullopt;
    case TollvaneCloudNotes::Plan::unsuitable:
        return Outcome::unavailable();
    case TollvaneCloudNotes::Plan::fill:
        break;
    }
    const QString today
        = env.today ? env.today() : ClaudeCleaner::todayString(QDateTime::currentDateTime());
    const TollvaneMeeting::WireTurns wire = TollvaneMeetingNotes::turns(input.transcript);
    const NotesV3::Built built
        = NotesV3::build(wire.turns, wire.known, input.rawNotes, input.title, input.participants, today);
    if (std::holds_alternative<NotesV3::Refusal>(built))
        return Outcome::unavailable();
    const auto& request = std::get<NotesV3::Request>(built);
    const TollvaneMeetingNotes::Send send = env.send ? env.send : TollvaneMeetingNotes::blockingSend();
    const auto wait = [&env](double seconds) {
        if (env.wait)
            return env.wait(seconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(qint64(seconds * 1000)));
        return true;
    };
    for (int attempt = 1;; ++attempt) {
        const TollvaneAPIProvider::Result result = send(request.body, TollvaneMeeting::requestTimeout);
        if (result.text) {
            const std::optional<NotesV3::Note> note = NotesV3::decode(*result.text);
            if (!note)
                return Outcome::unavailable();
            const auto rendered = TollvaneCloudNotes::render(*note, request.knownTurns, input.templateHeaders);
            return rendered ? Outcome::fill(*rendered) : Outcome::unavailable();
        }
        if (result.errorCode == u"route_unqualified")
            return Outcome::unavailable();
        if (result.failure == apiclient::TollvaneAPIFailure::needsSignIn)
            return Outcome::failed();
        if (result.failure == apiclient::TollvaneAPIFailure::invalidRequest)
            return Outcome::unavailable();
        if (!worthRetry(result.httpStatus) || attempt >= attempts)
            return Outcome::failed();
        if (!wait(attempt == 1 ? firstWait : secondWait))
            return Outcome::failed();
    }
}

} // namespace tollvane
