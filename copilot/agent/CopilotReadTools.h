#pragma once
#include "copilot/agent/AgentProtocol.h"
#include "copilot/agent/CopilotVaultSnapshot.h"

#include <memory>

namespace tollvane {

// The vault tools a turn reads with, over one snapshot: search_vault, list_recent, read_note, read_transcript,
// backlinks, related_1hop, project_cluster, list_action_items, find_note_by_session. Every path goes through
// the read rule (ProtectedPath), a sealed note of a locked vault answers "vault_locked", and every result is
// capped: pages by offset, listings cut with their full count, and nothing above `maxResultBytes`.
struct CopilotReadTools {
    static constexpr int pageCharacters = 4000;
    static constexpr int listLimit = 20;
    static constexpr int searchLimit = 10;
    static constexpr int maxResultBytes = 16000;

    static QList<AgentTool> tools(std::shared_ptr<const CopilotVaultSnapshot> snapshot);
    static ToolRegistry registry(std::shared_ptr<const CopilotVaultSnapshot> snapshot)
    {
        return ToolRegistry(tools(std::move(snapshot)));
    }
    static const QStringList& names();
};

} // namespace tollvane
