#include "copilot/agent/AgentWritePolicy.h"
#include "copilot/agent/AgentProgress.h"

#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tollvane {

const QString AgentWritePolicy::sealedNoteExtension = QStringLiteral(".mdlock");
const QStringList AgentWritePolicy::fenceMarkerPrefixes
    = {QStringLiteral("<<<TOLLVANE-DATA-"), QStringLiteral("<<<END-TOLLVANE-DATA-")};
const QString AgentWritePolicy::lockedCode = QStringLiteral("vault_locked");
const QString AgentWritePolicy::lockedWriteMessage = QStringLiteral(
    "The vault is locked, so that note could not be changed. Nothing was written. Ask to unlock the vault first.");

namespace {
QString refusalMessage(ProtectedPath::Refusal refusal)
{
    switch (refusal) {
    case ProtectedPath::Refusal::emptyPath: return QStringLiteral("A relative_path is required.");
    case ProtectedPath::Refusal::absolutePath:
        return QStringLiteral("relative_path must be relative to the vault root, not an absolute path.");
    case ProtectedPath::Refusal::protectedPrefix:
        return QStringLiteral("That path is inside .tollvane/, which is machine-owned and not readable.");
    case ProtectedPath::Refusal::parentTraversal: return QStringLiteral("relative_path may not contain \"..\".");
    case ProtectedPath::Refusal::symlinkEscape: return QStringLiteral("That path resolves outside the vault.");
    }
    return QString();
}

AgentWritePolicy::TargetDecision noteTarget(
    const QString& relativePath, const QString& vaultRoot, const ProtectedPath::Resolve& resolve)
{
    const ProtectedPath::Decision guard = ProtectedPath::allows(relativePath, vaultRoot, resolve);
    if (!guard.allowed)
        return {std::nullopt, ProtectedPath::raw(guard.refusal), refusalMessage(guard.refusal)};
    const QString lower = guard.allowed->relativePath.toLower();
    if (!lower.endsWith(QLatin1String(".md")) && !lower.endsWith(AgentWritePolicy::sealedNoteExtension))
        return {std::nullopt, QStringLiteral("not_a_markdown_path"), QStringLiteral("A note path must end in .md or .mdlock.")};
    return {guard.allowed, QString(), QString()};
}
} // namespace

AgentWritePolicy::TargetDecision AgentWritePolicy::writeTarget(const QString& relativePath, const QString& vaultRoot,
    const vaultcrypto::VaultLockState& state, const ProtectedPath::Resolve& resolve)
{
    TargetDecision decision = noteTarget(relativePath, vaultRoot, resolve);
    if (decision.allowed && state.kind() == vaultcrypto::VaultLockState::Case::locked)
        return {std::nullopt, lockedCode, lockedWriteMessage};
    return decision;
}

AgentWritePolicy::TargetDecision AgentWritePolicy::readTarget(
    const QString& relativePath, const QString& vaultRoot, const ProtectedPath::Resolve& resolve)
{
    return noteTarget(relativePath, vaultRoot, resolve);
}

bool AgentWritePolicy::containsFenceMarker(const QString& text)
{
    for (const QString& prefix : fenceMarkerPrefixes)
        if (text.contains(prefix))
            return true;
    return false;
}

AgentWritePlan::AgentWritePlan(QList<AgentWritePlanStep> given)
{
    for (AgentWritePlanStep& step : given) {
        if (step.action.isEmpty())
            continue;
        steps.append(std::move(step));
        if (steps.size() == maxPlanSteps)
            break;
    }
}

std::optional<AgentWritePlan> AgentWritePlan::decode(const AgentJSONValue& arguments)
{
    const QJsonObject object = arguments.toObject();
    if (!arguments.isObject() || object.isEmpty() || !object.value(QStringLiteral("steps")).isArray())
        return std::nullopt;
    QList<AgentWritePlanStep> steps;
    for (const QJsonValue& element : object.value(QStringLiteral("steps")).toArray()) {
        const QJsonObject step = element.toObject();
        if (step.isEmpty() || !step.value(QStringLiteral("action")).isString())
            continue;
        const QString action = step.value(QStringLiteral("action")).toString().trimmed();
        const QString target = step.value(QStringLiteral("target")).toString().trimmed();
        if (!action.isEmpty())
            steps.append({action, target});
    }
    if (steps.isEmpty())
        return std::nullopt;
    return AgentWritePlan(steps);
}

const QString AgentWritePlan::description = QStringLiteral(
    "Declare the ordered list of note changes you are about to make, BEFORE making them. Required whenever a request "
    "changes more than one note: the user approves or cancels the plan, and no second or later write runs until they "
    "approve it. One step per note change, at most %1.")
                                                .arg(maxPlanSteps);

const QString AgentWritePlan::inputSchemaJSON = QStringLiteral(
    "{\"type\":\"object\",\"properties\":{\"steps\":{\"type\":\"array\",\"maxItems\":%1,\"items\":{\"type\":\"object\","
    "\"properties\":{\"action\":{\"type\":\"string\",\"description\":\"what you will do\"},\"target\":{\"type\":"
    "\"string\",\"description\":\"which note\"}},\"required\":[\"action\",\"target\"]}}},\"required\":[\"steps\"]}")
                                                    .arg(maxPlanSteps);

const QString AgentWritePlan::malformedMessage = QStringLiteral(
    "propose_plan needs a non-empty \"steps\" array of {\"action\", \"target\"} objects. Declare the changes you "
    "intend, one per note.");

AgentTool AgentWritePlan::tool()
{
    return AgentTool::answeredByApp(QStringLiteral("propose_plan"), description, inputSchemaJSON);
}

const QString AgentWritePlanApproval::approved = QStringLiteral("tollvane.plan.approved");
const QString AgentWritePlanApproval::cancelled = QStringLiteral("tollvane.plan.cancelled");

QString AgentWritePlanApproval::classify(const QString& reply, const QString& approveLabel)
{
    return reply.trimmed().toLower() == approveLabel.trimmed().toLower() ? approved : cancelled;
}

const QString AgentWritePlanGate::needsPlanMessage = QStringLiteral(
    "This turn has already changed one note. Changing more than one note needs the user's approval first: call "
    "propose_plan with the ordered list of changes you intend, and make the remaining changes only after they approve "
    "it.");

const QString AgentWritePlanGate::notInPlanMessage = QStringLiteral(
    "That note is not a step of the plan the user approved, or its step was already carried out, so it was not "
    "changed. Write only the notes the plan names, one write per step, each named as in the plan.");

AgentWritePlanGate::Decision AgentWritePlanGate::decide(Approval approval, int priorWrites, bool hadFailure)
{
    if (approval == Approval::declined)
        return {false,
            QStringLiteral("The user cancelled the plan, so nothing further may be written this turn. Tell them what "
                           "you did not do.")};
    if (hadFailure)
        return {false,
            QStringLiteral("An earlier step of this plan failed, so the remaining steps were not run. Report which step "
                           "failed and stop.")};
    if (approval == Approval::approved || priorWrites == 0)
        return {true, QString()};
    return {false, needsPlanMessage};
}

AgentWritePlanLedger::AgentWritePlanLedger(const AgentWritePlan& plan)
    : m_steps(plan.steps)
    , m_used(plan.steps.size(), false)
{
}

namespace {
QString comparable(const QString& text)
{
    QStringList pieces;
    for (const QString& piece : text.trimmed().split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (piece != QLatin1String("."))
            pieces.append(piece);
    return pieces.join(QLatin1Char('/')).toLower();
}
} // namespace

bool AgentWritePlanLedger::names(const QString& target, const QString& relativePath)
{
    const QString wanted = comparable(target);
    if (wanted.isEmpty())
        return false;
    if (wanted == comparable(relativePath))
        return true;
    const auto name = CopilotAgentEvent::displayName(relativePath);
    const auto targetName = CopilotAgentEvent::displayName(target);
    if (!name || !targetName)
        return false;
    // A bare name ("Alpha", "Alpha.md") names the note; a path must be the note's own.
    return !wanted.contains(QLatin1Char('/')) && targetName->toLower() == name->toLower();
}

bool AgentWritePlanLedger::take(const QString& relativePath)
{
    for (qsizetype i = 0; i < m_steps.size(); ++i) {
        if (m_used[i] || !names(m_steps[i].target, relativePath))
            continue;
        m_used[i] = true;
        return true;
    }
    return false;
}

} // namespace tollvane
