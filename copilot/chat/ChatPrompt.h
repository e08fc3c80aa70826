#pragma once
#include "search/NoteRetrieval.h"

#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

struct ChatHistoryWindow {
    struct Turn {
        QString question;
        QString answer;
        bool operator==(const Turn&) const = default;
    };
    // The newest turns that fit `maxChars`, oldest first; the newest one always goes in.
    static QList<Turn> window(const QList<Turn>& turns, int maxTurns, int maxChars);
};

// The chat's one prompt: note excerpts and recent turns inside tags the model is told are data, then the question.
struct ChatPrompt {
    static const QString& neutralSystemPrompt();
    // The tag texts removed (as spaces, any case) from whatever goes between the tags; ends trimmed.
    static QString sanitizeForPrompt(const QString& text);
    static QString userMessage(const QString& question, const QList<NoteRetrieval::RetrievedNote>& retrieved,
        const QList<ChatHistoryWindow::Turn>& history);
    static std::optional<QString> historyBlock(const QList<ChatHistoryWindow::Turn>& history);
};

// What retrieval searches for: a short follow-up together with the question before it.
struct ChatRetrievalQuery {
    static QString query(const QString& question, const std::optional<QString>& previousQuestion);
    static int contentTermCount(const QString& text);
};

// The retrieved notes an answer names by their whole title, in retrieval order.
struct ChatSources {
    static QList<NoteRetrieval::RetrievedNote> cited(
        const QString& answer, const QList<NoteRetrieval::RetrievedNote>& retrieved);
};

} // namespace tollvane
