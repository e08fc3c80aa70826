#pragma once
#include "copilot/agent/AgentProtocol.h"

#include <QStringList>

namespace tollvane {

// The one clarifying question a turn may put to the user through the ask_user tool, which the driver answers.
struct AgentUserQuestion {
    static constexpr int optionLimit = 6;

    QString question;
    QStringList options;

    AgentUserQuestion() = default;
    // Trims the question and the options; drops empty and repeated options and keeps the first six.
    AgentUserQuestion(const QString& question, const QStringList& options);
    bool operator==(const AgentUserQuestion&) const = default;

    static std::optional<AgentUserQuestion> decode(const AgentJSONValue& arguments);

    // The driver's verdict on one ask_user call: the question to ask, or the text the model is told instead.
    struct Decision;
    static Decision decide(const AgentJSONValue& arguments, bool alreadyAnswered);

    static const QString description;
    static const QString inputSchemaJSON;
    static const QString malformedMessage;
    static const QString oneQuestionMessage;
    static AgentTool tool();
};

struct AgentUserQuestion::Decision {
    std::optional<AgentUserQuestion> ask;
    QString rejection;
};

} // namespace tollvane
