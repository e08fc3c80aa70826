#pragma once
#include "copilot/panel/CopilotSession.h"

#include <QAbstractListModel>
#include <QHash>

namespace tollvane {

class CopilotPanelController;

// The rows of the controller's current chat, one per turn, for a list view with a CopilotTranscriptDelegate. A
// change that keeps the rows' ids redraws only the rows that changed, so a streaming answer repaints its own row.
class CopilotTranscriptModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        kindRole = Qt::UserRole + 1,
        textRole, // the row's own text, or the status, failure or trace text it shows
        pendingRole,
        statusRole, // pending rows: the live status, empty while the agent waits for the user
        gapRole, // the space above the row
        idRole,
        agentTurnRole,
        optionsRole, // question and plan rows: the choices
        anyPendingRole, // a reply runs somewhere in the chat (failure rows dim their retry)
        awaitingRole, // the agent waits for the user: pending rows show no spinner
        revisionRole, // changes whenever what the row shows may have changed
        choicesLiveRole, // question and plan rows: this row's choices answer the wait now
        undoStateRole, // write receipts: the AgentWriteManifest::UndoAvailability of their write
        attachedRole, // context rows: the page went along (else the row says why it was left out)
    };

    explicit CopilotTranscriptModel(CopilotPanelController& controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const CopilotSession::Turn* turn(int row) const;
    const CopilotSession& shown() const { return m_shown; }
    // Rows of kind user, for the transcript's scrolling rule.
    int userRowCount() const;

    // The text a row shows, by kind.
    static QString shownText(const CopilotSession& session, const CopilotSession::Turn& turn);
    static int gapAbove(const QList<CopilotSession::Turn>& turns, int row);

private:
    void sync();

    CopilotPanelController& m_controller;
    CopilotSession m_shown;
    QHash<QString, int> m_revisions;
    int m_epoch = 0; // a reset counts as a change of every row
};

} // namespace tollvane
