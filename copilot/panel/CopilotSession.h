#pragma once
#include "copilot/agent/AgentActivityLog.h"
#include "copilot/agent/AgentModelRouting.h"
#include "copilot/agent/CopilotHistory.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// One copilot chat: the rows the panel shows, what the agent did for each reply, and the history list's
// bookkeeping. A value; the panel controller changes it, the views only read it. Times count seconds since
// 2001-01-01 UTC.
struct CopilotSession {
    using TurnKind = CopilotSessionTurn::Kind;

    struct Turn {
        QString id;
        TurnKind kind = TurnKind::user;
        QString text;
        bool isPending = false;
        std::optional<QString> retryPrompt; // failure rows
        std::optional<AgentModelRouting::Model> failedModel; // failure rows
        std::optional<QString> turnID; // the reply this row belongs to
        std::optional<QStringList> questionOptions;
        std::optional<QString> undoID; // write receipts
        std::optional<AgentEditPreview> editPreview; // write receipts
        std::optional<QList<AgentWritePlanStep>> planSteps; // plan rows
        std::optional<QString> contextPath; // context-event rows
        bool undone = false; // write receipts whose change the user undid
        bool operator==(const Turn&) const = default;

        // The reply a row belongs to: its turnID, else its own id.
        QString agentTurnID() const { return turnID.value_or(id); }
    };

    QString id;
    std::optional<QString> title;
    QList<Turn> turns;
    AgentActivityLog activities;
    std::optional<QString> currentTurnID;
    bool isStopping = false;
    double createdAt = 0;
    double updatedAt = 0;
    bool isArchived = false;
    bool isUnread = false;
    bool operator==(const CopilotSession&) const = default;

    // A new chat with a fresh upper-case id, stamped `now`.
    static CopilotSession fresh(double now);

    void rename(const QString& name);
    void appendUser(const QString& text, const QString& rowID);
    void streamPreview(const QString& pendingID, const QString& text);
    void appendActivity(AgentActivityKind kind, double at, std::optional<QString> citedNote = std::nullopt);
    void resolveAssistant(const QString& rowID, const std::optional<QString>& answer, const QString& prompt,
        const std::optional<AgentModelRouting::Model>& model);
    void finishStoppedTurn(const QString& pendingID, const std::optional<QString>& answer, bool markUnread, double at);
    // Before the row `above`, or at the end when there is none.
    void insert(Turn row, const QString& above);

    bool hasPendingRow() const;
    const Turn* row(const QString& rowID) const;
    // The status line of the running reply: its latest thought or step, none once it answered, asked or stopped.
    std::optional<QString> liveStatus() const;
    qsizetype completedPlanSteps(const QString& turnID) const;
    // Without a running reply's leftovers, as a chat read back after a restart.
    CopilotSession settled() const;
    // The rows as the engine reads a history.
    QList<CopilotSessionTurn> engineHistory() const;
};

// The automatic title of a chat: its first prompt's words, at most 40 characters, cut at a word with "...".
struct CopilotTitle {
    static std::optional<QString> autoTitle(const QString& text);
    static QString truncated(const QString& text, int limit);
};

// A fresh upper-case hyphenated UUID text.
QString copilotMakeID();

} // namespace tollvane
