#include "diagnostics/MarrowbeckLog.h"
#include "meetings/finalize/MeetingFinalizer.h"
#include "meetings/finalize/MeetingNotesEnhance.h"
#include "meetings/finalize/MeetingNotesFill.h"
#include "meetings/finalize/MeetingNotesOutline.h"
#include "meetings/templates/MeetingTemplateEnhance.h"

#include <QSet>

namespace tollvane {

namespace {

QStringList headersOf(const MeetingTemplate& meetingTemplate)
{
    QStringList headers;
    for (const MeetingTemplate::Section& section : meetingTemplate.sections)
        headers.append(section.header);
    return headers;
}

void logQuoteDump(const QString& sectionText, const QString& transcript)
{
    const auto findings = TemplateSynthesisLint::quoteDumpSections(sectionText, transcript, 0.5);
    if (!findings.isEmpty())
        MarrowbeckLog::write(TemplateSynthesisLint::logLine(findings));
}

// The cloud's outcome as the fill: its text, or the notice that the typed notes stay as typed.
std::optional<ProvenanceMarker::Stripped> cloudFill(const std::optional<TollvaneCloudNotes::Outcome>& outcome)
{
    if (!outcome)
        return std::nullopt;
    switch (outcome->kind) {
    case TollvaneCloudNotes::Outcome::Kind::filled:
        return outcome->filled;
    case TollvaneCloudNotes::Outcome::Kind::unavailable:
        return ProvenanceMarker::Stripped {MeetingNoteAssembly::unavailableNotice(), {}};
    case TollvaneCloudNotes::Outcome::Kind::failed:
        break;
    }
    return ProvenanceMarker::Stripped {MeetingNoteAssembly::failedNotice(), {}};
}

TollvaneCloudNotes::Input cloudInput(
    const MeetingNote& note, const QString& scratch, const QString& transcript, const QStringList& headers)
{
    return {scratch, transcript, note.title, note.attendees, headers};
}

} // namespace

std::optional<ProvenanceMarker::Stripped> MeetingFinalizer::userHeadingsFill(
    const MeetingTemplate& meetingTemplate, const QString& scratch, const QString& transcript) const
{
    const MeetingNotesOutline outline = MeetingNotesOutline::parse(scratch);
    if (!outline.hasExplicitHeadings)
        return std::nullopt;
    QSet<QString> templateKeys;
    for (const QString& header : headersOf(meetingTemplate))
        templateKeys.insert(MeetingNotesOutline::keyForm(header));
    const bool onlyTemplateHeadings
        = std::all_of(outline.headings.begin(), outline.headings.end(), [&](const MeetingNotesOutline::Heading& h) {
              return templateKeys.contains(MeetingNotesOutline::keyForm(h.name));
          });
    if (onlyTemplateHeadings || !enhanceNotes)
        return std::nullopt;
    const std::optional<QString> answer = enhanceNotes(scratch, transcript);
    if (!answer)
        return std::nullopt;
    const QString own = MeetingNotesFill::removingHeadings(*answer, headersOf(meetingTemplate));
    if (own.isEmpty())
        return std::nullopt;
    return ProvenanceMarker::stripText(own);
}

MeetingFinalizer::TemplateApplied MeetingFinalizer::applyTemplate(const MeetingTemplate& meetingTemplate,
    const QString& noteBody, const MeetingNote& note, const QString& scratch, const QString& transcript) const
{
    TemplateApplied applied {noteBody, {}, {}, std::nullopt};
    auto takeSection = [&](const QString& sectionText) {
        const ProvenanceMarker::Stripped stripped = ProvenanceMarker::stripText(sectionText);
        applied.derived += stripped.derived;
        applied.markdown = MeetingNotesEnhance::decideSection(noteBody, stripped.text);
        applied.carriedTemplate = stripped.text;
    };
    if (!note.filledTemplateSection.isEmpty()) {
        takeSection(note.filledTemplateSection);
    } else if (enhanceTemplated) {
        const std::optional<QString> reply = enhanceTemplated(meetingTemplate, scratch, transcript);
        if (const std::optional<QString> section = MeetingTemplateEnhance::section(meetingTemplate, reply)) {
            takeSection(*section);
            logQuoteDump(applied.carriedTemplate, transcript);
        } else if (reply && !reply->trimmed().isEmpty()) {
            MarrowbeckLog::write(QString::fromLatin1(ignoredReplyLog));
        }
    }

    // The cloud service fills the user's notes when it is the meeting's provider; else the user's provider fills
    // the user's own headings.
    const std::optional<ProvenanceMarker::Stripped> fill = cloudNotes
        ? cloudFill(cloudNotes(cloudInput(note, scratch, transcript, headersOf(meetingTemplate))))
        : userHeadingsFill(meetingTemplate, scratch, transcript);
    if (!fill)
        return applied;
    applied.userNotesFill = fill->text;
    applied.derived += fill->derived;
    QStringList parts;
    for (const QString& part : {fill->text, applied.carriedTemplate})
        if (!part.isEmpty())
            parts.append(part);
    applied.markdown = MeetingNotesEnhance::decideSection(applied.markdown, parts.join(QStringLiteral("\n\n")));
    return applied;
}

std::optional<ProvenanceMarker::Stripped> MeetingFinalizer::notesFill(
    const MeetingNote& note, const QString& scratch, const QString& transcript) const
{
    if (cloudNotes)
        return cloudFill(cloudNotes(cloudInput(note, scratch, transcript, {})));
    if (!enhanceNotes)
        return std::nullopt;
    const std::optional<QString> answer = enhanceNotes(scratch, transcript);
    if (!answer)
        return std::nullopt;
    return ProvenanceMarker::stripText(*answer);
}

MeetingFinalizer::EnhancedNotesOut MeetingFinalizer::enhancedNotes(
    const std::optional<MeetingTemplate>& meetingTemplate, const QString& body, const MeetingNote& note,
    const QString& scratch, const QString& transcript) const
{
    EnhancedNotesOut out {{body, {}, {}}, std::nullopt};
    std::optional<QString> fill;
    if (meetingTemplate) {
        const TemplateApplied applied = applyTemplate(*meetingTemplate, body, note, scratch, transcript);
        out.markdown = applied.markdown;
        out.derived = applied.derived;
        out.carriedTemplate = applied.carriedTemplate;
        fill = applied.userNotesFill;
    } else if (!scratch.trimmed().isEmpty()) {
        if (const auto stripped = notesFill(note, scratch, transcript)) {
            out.markdown = MeetingNotesEnhance::decideSection(body, stripped->text);
            out.derived = stripped->derived;
            fill = stripped->text;
        }
    }
    if (MeetingNoteAssembly::replacesMyNotes(fill))
        out.markdown = ScratchPadMerge::removingSection(out.markdown);
    out.userNotes = fill;
    return out;
}

} // namespace tollvane
