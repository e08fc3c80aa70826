#include "copilot/chat/ChatController.h"

#include "cleanup/claude/ClaudeCleaner.h"
#include "foundation/MainThread.h"
#include "foundation/OffMainThread.h"
#include "providers/CodexProvider.h"
#include "providers/OpenRouterProvider.h"
#include "services/Prefs.h"
#include "vault/VaultContainment.h"
#include "vault/VaultLocation.h"

#include <QDateTime>
#include <QThreadPool>
#include <QTimeZone>
#include <QUuid>

namespace tollvane {

namespace {
constexpr int chatTopK = 6;
constexpr int chatExcerptChars = 220;
constexpr int chatHistoryTurns = 6;
constexpr int chatHistoryChars = 4000;
} // namespace

ChatController::ChatController()
    : complete(&ChatController::liveComplete)
{
}

ChatController& ChatController::shared()
{
    static ChatController* controller = new ChatController();
    return *controller;
}

void ChatController::setMessages(const QList<ChatMessage>& messages)
{
    m_messages = messages;
    emit changed();
}

QString ChatController::effectiveProvider()
{
    return Prefs::localOnlyAI() ? QStringLiteral("builtin") : Prefs::cleanupProvider();
}

void ChatController::refreshAvailability()
{
    const QString configured = Prefs::cleanupProvider();
    ChatGating::Availability next = !Prefs::useClaude()
        ? ChatGating::Availability::blocked(ChatGating::Reason::cleanupDisabled())
        : ChatGating::capableProviders().contains(configured)
        ? ChatGating::Availability::available()
        : ChatGating::Availability::blocked(ChatGating::Reason::providerNotCloud(configured));
    const auto readiness = ChatProviderReadiness::routableProviders().contains(effectiveProvider())
        ? ChatProviderReadiness::Readiness::ready
        : ChatProviderReadiness::Readiness::unsupportedLocal;
    if (next == m_availability && readiness == m_readiness)
        return;
    m_availability = next;
    m_readiness = readiness;
    emit changed();
}

ChatMessage* ChatController::message(const QString& id)
{
    for (ChatMessage& m : m_messages)
        if (m.id == id)
            return &m;
    return nullptr;
}

void ChatController::send(const QString& asked)
{
    const QString question = asked.trimmed();
    refreshAvailability();
    if (question.isEmpty() || !m_availability.isAvailable)
        return;
    QList<ChatHistoryWindow::Turn> turns;
    for (const ChatMessage& m : m_messages)
        if (m.answer)
            turns << ChatHistoryWindow::Turn{m.question, *m.answer};
    const std::optional<QString> previous = turns.isEmpty() ? std::nullopt : std::optional(turns.last().question);
    const QList<ChatHistoryWindow::Turn> history = ChatHistoryWindow::window(turns, chatHistoryTurns, chatHistoryChars);

    ChatMessage added;
    added.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    added.question = question;
    m_messages << added;
    m_isSending = true;
    emit changed();

    std::optional<QList<TraceStageTimer::Mark>> marks;
    if (Prefs::tracingEnabled())
        marks = QList<TraceStageTimer::Mark>{TraceStageTimer::Mark::now(QStringLiteral("start"))};
    const VaultDocs docs = docsProvider ? docsProvider() : VaultDocs();
    const QString provider = effectiveProvider();
    if (marks)
        *marks << TraceStageTimer::Mark::now(QStringLiteral("gate"));
    const QString id = added.id;
    if (!ChatProviderReadiness::routableProviders().contains(provider)) {
        if (ChatMessage* m = message(id)) {
            m->isLoading = false;
            m->answer = ChatCopy::localProviderNotice();
            m->sources.clear();
        }
        m_isSending = false;
        emit changed();
        return;
    }
    const QString query = ChatRetrievalQuery::query(question, previous);
    // Ranking the whole vault stays off the main thread.
    OffMainThread::onPool<QList<NoteRetrieval::RetrievedNote>>(
        this,
        [query, docs, root = VaultLocation::root()] {
            return NoteRetrieval::rank(
                query, root ? VaultContainment::keepInside(docs, *root) : docs, chatTopK, chatExcerptChars);
        },
        [this, id, question, history, provider, marks](QList<NoteRetrieval::RetrievedNote> retrieved) mutable {
            if (marks)
                *marks << TraceStageTimer::Mark::now(QStringLiteral("retrieval"));
            const QString user = ChatPrompt::userMessage(question, retrieved, history);
            if (marks)
                *marks << TraceStageTimer::Mark::now(QStringLiteral("prompt"));
            QPointer<ChatController> self(this);
            complete(provider, ChatPrompt::neutralSystemPrompt(), user,
                [self, id, question, user, provider, retrieved, marks](std::optional<QString> reply) {
                    if (self)
                        self->answer(id, question, user, provider, retrieved, reply, marks);
                });
        });
}

void ChatController::answer(const QString& id, const QString& question, const QString& userMessage,
    const QString& provider, const QList<NoteRetrieval::RetrievedNote>& retrieved, const std::optional<QString>& reply,
    std::optional<QList<TraceStageTimer::Mark>> marks)
{
    if (marks)
        *marks << TraceStageTimer::Mark::now(QStringLiteral("provider_call"));
    ChatMessage* m = message(id);
    if (!m) {
        // Cleared while it was asked: the reply is dropped.
        m_isSending = false;
        emit changed();
        return;
    }
    m->isLoading = false;
    refreshAvailability();
    m = message(id);
    if (m_availability.isAvailable) {
        m->answer = reply.value_or(ChatCopy::noAnswer());
        m->sources = reply ? ChatSources::cited(*reply, retrieved) : QList<NoteRetrieval::RetrievedNote>();
    } else {
        m->answer = ChatCopy::reason(m_availability.reason);
        m->sources.clear();
    }
    if (marks) {
        *marks << TraceStageTimer::Mark::now(QStringLiteral("answer"));
        if (Prefs::tracingEnabled() && recordTrace) {
            TraceRecord record;
            record.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            record.startedAt = QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(marks->first().at.time_since_epoch()).count(),
                Qt::UTC)
                                   .toString(Qt::ISODate);
            record.kind = QStringLiteral("chat");
            record.stages = TraceStageTimer::stages(*marks);
            record.provider = provider;
            record.model = provider == QLatin1String("chatgpt") ? QStringLiteral("gpt-5.5")
                : provider == QLatin1String("openrouter")       ? Prefs::openRouterModel()
                                                                : QStringLiteral("claude-haiku-4-5");
            record.systemPrompt = ChatPrompt::neutralSystemPrompt();
            record.userPrompt = userMessage;
            record.question = question;
            record.answer = reply;
            QList<TraceRetrievalCandidate> candidates;
            for (const NoteRetrieval::RetrievedNote& note : retrieved)
                candidates << TraceRetrievalCandidate{note.title, note.folder, note.score, true};
            record.retrievalCandidates = candidates;
            record.providerUnreachable = !reply;
            recordTrace(record);
        }
    }
    m_isSending = false;
    emit changed();
}

void ChatController::liveComplete(const QString& provider, const QString& system, const QString& user, Reply done)
{
    auto onMain = [done](std::optional<QString> text) { MainThread::async([done, text] { done(text); }); };
    if (provider == QLatin1String("claude")) {
        // The tool blocks while it works.
        QThreadPool::globalInstance()->start([system, user, onMain] {
            onMain(ClaudeCleaner::callAPIRawDetailed(system, user, 30).text);
        });
    } else if (provider == QLatin1String("chatgpt")) {
        CodexProvider::shared().complete(system, user, onMain);
    } else if (provider == QLatin1String("openrouter")) {
        OpenRouterProvider::shared().complete(system, user, 45, onMain);
    } else {
        onMain(std::nullopt);
    }
}

} // namespace tollvane
