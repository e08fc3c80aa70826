#pragma once
#include <QString>
#include <QStringList>

namespace tollvane {

struct CopilotEditTools {
    static const QStringList& allNames(); // edit_note, move_note, rename_note, set_tags
};

struct CopilotToolRegistry {
    // The tools whose calls pass the write gate, sorted.
    static const QStringList& allWriteToolNames();
    static bool isWriteTool(const QString& name) { return allWriteToolNames().contains(name); }
};

// The one system prompt of every model call of a turn: the protocol, the grounding rules, and the write rules when
// a write tool is offered.
struct AgentSystemPrompt {
    enum class Version { compact };
    static QString system(Version version, const QStringList& toolNames);
};

} // namespace tollvane
