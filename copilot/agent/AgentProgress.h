#pragma once
#include "copilot/agent/AgentJSON.h"

#include <optional>

namespace tollvane {

// The label of one tool call as the panel shows it.
struct CopilotAgentEvent {
    enum class Kind {
        attachedPage,
        readingNote,
        searchingNotesFor,
        checkingBacklinks,
        checkingProject,
        checkingRelatedNotes,
        creatingNote,
        appendingToNote,
        editingNote,
        movingNote,
        renamingNote,
        taggingNote,
        searchingNotes,
        listingRecentNotes,
        checkingActionItems,
        findingMeetingNote,
        exploringNotes,
    };
    Kind kind = Kind::exploringNotes;
    QString label; // the name, title or query of the kinds that carry one
    bool operator==(const CopilotAgentEvent&) const = default;

    static CopilotAgentEvent forTool(const QString& name, const AgentJSONValue& arguments);
    // The note name of a vault-relative path: its last component without ".md" or ".mdlock".
    static std::optional<QString> displayName(const QString& relativePath);
    static std::optional<QString> noteTitle(const AgentJSONValue& arguments);
};

struct CopilotAgentActionOutcome {
    enum class Kind { items, done, noResult };
    Kind kind = Kind::noResult;
    qsizetype count = 0;
    bool operator==(const CopilotAgentActionOutcome&) const = default;
    static CopilotAgentActionOutcome of(const CopilotToolResult& result);
};

struct AgentEditPreview {
    QString before;
    QString after;
    bool operator==(const AgentEditPreview&) const = default;
};

// What a running turn tells the panel, in the order actionStarted, actionCompleted, then wrote for a write.
struct CopilotAgentProgressEvent {
    enum class Kind { actionStarted, actionCompleted, wrote };
    Kind kind = Kind::actionStarted;
    CopilotAgentEvent event;
    CopilotAgentActionOutcome outcome;
    QString receipt;
    QString undoID;
    std::optional<AgentEditPreview> preview;
    bool operator==(const CopilotAgentProgressEvent&) const = default;
};

// One handled model reply, for the opt-in traces.
struct AgentTraceStepInput {
    QString systemPrompt;
    QString userPrompt;
    QString rawOutput;
    QString decision; // "finalAnswer", "repair", "rejectCall", "callTool", "stop"
    std::optional<QString> toolName;
    std::optional<QString> toolArguments;
    std::optional<QString> toolResultPayload;
    qint64 latencyMs = 0;
    bool operator==(const AgentTraceStepInput&) const = default;
};

} // namespace tollvane
