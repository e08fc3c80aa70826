#pragma once
#include "copilot/agent/AgentProtocol.h"
#include "copilot/agent/AgentWriteManifest.h"

#include <memory>

namespace tollvane {

// The note changes a turn makes: append_to_note, create_note, edit_note (one exact passage replaced), move_note,
// rename_note, set_tags. Each goes through the write rule (AgentWritePolicy) under the vault's lock state of the
// moment and through the vault writer; a change to an existing note is the guarded save over the text read just
// before it, so a note that changed meanwhile (an editor's save, another program) is refused, never overwritten.
// Each completed write appends one record to the controller and answers with its undo id, a receipt and a preview.
struct CopilotWriteTools {
    struct Context {
        QString vaultRoot;
        std::shared_ptr<AgentWriteController> writes;
        std::function<double()> now; // the copilot's clock
        QString sessionID;
        // The note file a name the model gave means (a sealed note's plain name, a title); by default the name, or
        // its sealed or plain twin on disk.
        std::function<QString(const QString& name)> noteNamed;
    };

    static constexpr int previewCharacters = 240;

    static QList<AgentTool> tools(const Context& context);
};

} // namespace tollvane
