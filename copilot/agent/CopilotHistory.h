#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace tollvane {

// One stored turn of a copilot session, as the engine reads it.
struct CopilotSessionTurn {
    enum class Kind { user, assistant, failure, contextEvent, trace, question, writeReceipt, plan };
    Kind kind = Kind::user;
    QString text;
    bool isPending = false;
    std::optional<QString> contextPath; // the note announced as attached with this turn
    bool operator==(const CopilotSessionTurn&) const = default;
};

// The earlier turns of a session as question-and-answer pairs, rendered newest first into a budget and fenced.
struct CopilotHistory {
    struct Exchange {
        QString question;
        std::optional<QString> answer; // none: the turn failed
        bool operator==(const Exchange&) const = default;
    };

    static QList<Exchange> exchanges(const QList<CopilotSessionTurn>& turns);
    static QString render(const Exchange& exchange);
    // Characters are user-perceived characters.
    static QString transcript(const QList<Exchange>& exchanges, qsizetype budget);
    static std::optional<QString> block(const QList<Exchange>& exchanges, const QString& nonce, qsizetype budget);
};

struct CopilotAttachment {
    static QSet<QString> announcedPaths(const QList<std::optional<QString>>& contextPaths);
};

} // namespace tollvane
