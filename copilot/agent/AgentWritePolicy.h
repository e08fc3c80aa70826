#pragma once
#include "copilot/agent/AgentProtocol.h"
#include "copilot/agent/ProtectedPath.h"

#include <QList>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// Where a machine-made note read or write may go, and the text that must never be written into a note.
struct AgentWritePolicy {
    static const QString sealedNoteExtension; // ".mdlock"
    static const QStringList fenceMarkerPrefixes;

    struct TargetDecision {
        std::optional<ProtectedPath::Resolved> allowed;
        QString code;
        QString message;
        bool operator==(const TargetDecision&) const = default;
    };

    // A Markdown note inside the vault, outside ".tollvane", while the vault is not locked.
    static TargetDecision writeTarget(const QString& relativePath, const QString& vaultRoot,
        const vaultcrypto::VaultLockState& state, const ProtectedPath::Resolve& resolve = {});
    // The same rule for a read, where the lock is the note's own (a sealed note of a locked vault).
    static TargetDecision readTarget(
        const QString& relativePath, const QString& vaultRoot, const ProtectedPath::Resolve& resolve = {});
    static bool containsFenceMarker(const QString& text);

    static const QString lockedCode; // "vault_locked"
    static const QString lockedWriteMessage;
};

struct AgentWritePlanStep {
    QString action;
    QString target;
    QString id() const { return action + QLatin1Char('|') + target; }
    bool operator==(const AgentWritePlanStep&) const = default;
};

// The ordered note changes a turn declares through propose_plan before it changes more than one note.
struct AgentWritePlan {
    static constexpr int maxPlanSteps = 12;
    QList<AgentWritePlanStep> steps;

    AgentWritePlan() = default;
    explicit AgentWritePlan(QList<AgentWritePlanStep> steps); // empty actions dropped, the first 12 kept
    bool operator==(const AgentWritePlan&) const = default;

    static std::optional<AgentWritePlan> decode(const AgentJSONValue& arguments);
    static const QString description;
    static const QString inputSchemaJSON;
    static const QString malformedMessage;
    static AgentTool tool();
};

struct AgentWritePlanApproval {
    static const QString approved; // "tollvane.plan.approved"
    static const QString cancelled; // "tollvane.plan.cancelled"
    static QString classify(const QString& reply, const QString& approveLabel);
};

struct AgentWritePlanGate {
    enum class Approval { none, approved, declined };
    struct Decision {
        bool allow = true;
        QString message;
        bool operator==(const Decision&) const = default;
    };
    static Decision decide(Approval approval, int priorWrites, bool hadFailure);
    static const QString needsPlanMessage;
    // After an approval: the write's note is not a step of the plan left to carry out.
    static const QString notInPlanMessage;
};

// An approved plan's steps as writes use them up: each write after the approval takes the first unused step that
// names its note; a write to a note the plan does not name, or past the steps, needs a plan again.
class AgentWritePlanLedger {
public:
    AgentWritePlanLedger() = default;
    explicit AgentWritePlanLedger(const AgentWritePlan& plan);
    // True when a step was left for the note and is now used.
    bool take(const QString& relativePath);
    // Whether a plan's target text names the note at the path: the same path, or the same note name.
    static bool names(const QString& target, const QString& relativePath);

private:
    QList<AgentWritePlanStep> m_steps;
    QList<bool> m_used;
};

} // namespace tollvane
