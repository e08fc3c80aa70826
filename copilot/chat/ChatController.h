#pragma once
#include "copilot/chat/ChatGating.h"
#include "copilot/chat/ChatPrompt.h"
#include "diagnostics/TraceRecord.h"
#include "diagnostics/TraceStageTimer.h"
#include "vault/VaultDoc.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace tollvane {

struct ChatMessage {
    QString id;
    QString question; // trimmed
    std::optional<QString> answer; // the reply, or a failure or notice text
    QList<NoteRetrieval::RetrievedNote> sources; // the notes the answer names
    bool isLoading = true;
    bool operator==(const ChatMessage&) const = default;
};

// The ask-your-notes chat: one question, one call to the user's cloud provider over the notes that match its
// words, and the notes the answer names as its sources. The conversation lives in memory only. One for the
// process; main thread, with the ranking and the provider call off it.
class ChatController : public QObject {
    Q_OBJECT
public:
    // The provider's reply on the main thread, or none when it gave none.
    using Reply = std::function<void(std::optional<QString>)>;
    using Complete = std::function<void(const QString& provider, const QString& system, const QString& user, Reply)>;

    static ChatController& shared();

    const QList<ChatMessage>& messages() const { return m_messages; }
    void setMessages(const QList<ChatMessage>& messages);
    bool isSending() const { return m_isSending; }
    const ChatGating::Availability& availability() const { return m_availability; }
    ChatProviderReadiness::Readiness readiness() const { return m_readiness; }

    // The notes to search; none until the chat page sets it, and then retrieval finds nothing.
    std::function<VaultDocs()> docsProvider;
    // The provider call: the user's Claude Code tool, ChatGPT or OpenRouter. Replaceable for tests.
    Complete complete;
    // Receives each question's trace while "tracingEnabled" is on.
    std::function<void(const TraceRecord&)> recordTrace;

    void refreshAvailability();
    // Asks one question; returns at once, the answer lands in `messages`.
    void send(const QString& question);

    static void liveComplete(const QString& provider, const QString& system, const QString& user, Reply done);
    // The provider that answers: the local model while local-only AI is on, else the cleanup provider.
    static QString effectiveProvider();

signals:
    void changed();

private:
    ChatController();
    ChatMessage* message(const QString& id);
    void answer(const QString& id, const QString& question, const QString& userMessage, const QString& provider,
        const QList<NoteRetrieval::RetrievedNote>& retrieved, const std::optional<QString>& reply,
        std::optional<QList<TraceStageTimer::Mark>> marks);

    QList<ChatMessage> m_messages;
    bool m_isSending = false;
    ChatGating::Availability m_availability;
    ChatProviderReadiness::Readiness m_readiness = ChatProviderReadiness::Readiness::ready;
};

} // namespace tollvane
