// The meeting's template: which one applies (the explicit pick, else the user's default), the user's templates read
// from the vault on each call, and the pad's heading skeleton that follows a start, a pick before the call and a
// swap during it. A pad with the user's own text is never replaced; a pick or a swap may append the new headings
// below it. Main thread.
#include "meetings/session/MeetingController.h"

#include "meetings/session/MeetingTemplateSwapPlan.h"
#include "meetings/templates/TemplateSkeleton.h"
#include "services/Prefs.h"

namespace tollvane {

QList<MeetingTemplate> MeetingController::loadedTemplates() const
{
    return m_hooks.loadTemplates ? m_hooks.loadTemplates() : QList<MeetingTemplate>();
}

QList<MeetingTemplateCatalog::Entry> MeetingController::swappableTemplates() const
{
    return MeetingTemplateCatalog::merged(MeetingTemplateCatalog::builtins(), loadedTemplates());
}

std::optional<MeetingTemplate> MeetingController::resolvedTemplate(const QList<MeetingTemplate>& templates) const
{
    return MeetingTemplateCatalog::applying(m_activeTemplateID, Prefs::defaultMeetingTemplateID(), templates);
}

void MeetingController::seedTemplateSkeleton(
    const std::optional<MeetingTemplate>& previous, const QList<MeetingTemplate>& templates, bool appendsToUserText)
{
    const Hooks::ScratchPadSeeding& pad = m_hooks.scratchPad;
    if (!pad.text || !pad.seed)
        return;
    const std::optional<MeetingTemplate> meetingTemplate = resolvedTemplate(templates);
    const QString existing = pad.text();
    if (!TemplateSkeleton::shouldSeed(existing, previous, pad.carried && pad.carried())) {
        appendTemplateHeadings(meetingTemplate, previous, appendsToUserText);
        return;
    }
    const QString skeleton = meetingTemplate ? TemplateSkeleton::text(*meetingTemplate) : QString();
    pad.seed(skeleton);
    if (skeleton == existing)
        return;
    log(meetingTemplate
            ? QStringLiteral("meeting: template skeleton seeded (%1 sections)").arg(meetingTemplate->sections.size())
            : QStringLiteral("meeting: template skeleton cleared (no template)"));
}

void MeetingController::appendTemplateHeadings(
    const std::optional<MeetingTemplate>& next, const std::optional<MeetingTemplate>& previous, bool allowed)
{
    const Hooks::ScratchPadSeeding& pad = m_hooks.scratchPad;
    if (allowed && pad.text && pad.appendHeadings) {
        const MeetingTemplateApplyPlan::Decision decision
            = MeetingTemplateApplyPlan::decide(pad.text(), previous, next, false);
        if (const auto* append = std::get_if<MeetingTemplateApplyPlan::Append>(&decision)) {
            pad.appendHeadings(append->text, append->skeleton);
            log(QStringLiteral("meeting: template headings appended (user text kept)"));
            return;
        }
    }
    log(QStringLiteral("meeting: template skeleton kept (user text)"));
}

void MeetingController::selectPreCallTemplate(const std::optional<QString>& id,
    const std::optional<MeetingTemplate>& previous, const QList<MeetingTemplate>& templates)
{
    setActiveTemplateID(id);
    log(QStringLiteral("meeting: template pre-call pick -> ") + id.value_or(QStringLiteral("none")));
    seedTemplateSkeleton(previous, templates, true);
}

void MeetingController::swapTemplate(const std::optional<QString>& id)
{
    const QList<MeetingTemplate> templates = loadedTemplates();
    const std::optional<MeetingTemplate> previous = resolvedTemplate(templates);
    if (m_state == MeetingState::idle) {
        if (id == m_activeTemplateID) {
            log(QStringLiteral("meeting: template pre-call pick unchanged"));
            return;
        }
        selectPreCallTemplate(id, previous, templates);
        return;
    }
    if (const auto reason = MeetingTemplateSwapPlan::refusal(m_state, m_activeTemplateID, id)) {
        log(QStringLiteral("meeting: template swap refused (") + MeetingTemplateSwapPlan::name(*reason) + u')');
        return;
    }
    setActiveTemplateID(id);
    log(QStringLiteral("meeting: template -> ") + id.value_or(QStringLiteral("none")));
    seedTemplateSkeleton(previous, templates, true);
}

} // namespace tollvane
