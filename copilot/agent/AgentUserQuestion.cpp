#include "copilot/agent/AgentUserQuestion.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tollvane {

const QString AgentUserQuestion::description = QStringLiteral(
    "Ask the user exactly ONE short clarifying question, and only when you cannot answer without it. Prefer finding "
    "out with the other tools. Never ask for a password, an API key, a card number or any other secret. You may offer "
    "up to %1 short options; the user can always type something else instead. You get one question per turn.")
                                                   .arg(optionLimit);

const QString AgentUserQuestion::inputSchemaJSON = QStringLiteral(
    "{\"type\":\"object\",\"properties\":{\"question\":{\"type\":\"string\",\"description\":\"one short question for "
    "the user\"},\"options\":{\"type\":\"array\",\"items\":{\"type\":\"string\"},\"description\":\"optional short "
    "choices, at most %1\"}},\"required\":[\"question\"]}")
                                                       .arg(optionLimit);

const QString AgentUserQuestion::malformedMessage = QStringLiteral(
    "ask_user needs a non-empty \"question\" string, like {\"tool\": \"ask_user\", \"arguments\": {\"question\": "
    "\"which one did you mean?\"}}. Ask again with one, or answer the user directly.");

const QString AgentUserQuestion::oneQuestionMessage = QStringLiteral(
    "You already asked the user a question this turn, and their answer is above. You get exactly ONE question per "
    "turn. Answer them with what you have, or call a different tool.");

AgentUserQuestion::AgentUserQuestion(const QString& q, const QStringList& rawOptions)
    : question(q.trimmed())
{
    for (const QString& raw : rawOptions) {
        const QString option = raw.trimmed();
        if (option.isEmpty() || options.contains(option))
            continue;
        options.append(option);
        if (options.size() == optionLimit)
            break;
    }
}

std::optional<AgentUserQuestion> AgentUserQuestion::decode(const AgentJSONValue& arguments)
{
    const QJsonObject object = arguments.toObject();
    if (!arguments.isObject() || !object.value(QStringLiteral("question")).isString())
        return std::nullopt;
    QStringList options;
    for (const QJsonValue& option : object.value(QStringLiteral("options")).toArray())
        if (option.isString())
            options.append(option.toString());
    AgentUserQuestion built(object.value(QStringLiteral("question")).toString(), options);
    if (built.question.isEmpty())
        return std::nullopt;
    return built;
}

AgentUserQuestion::Decision AgentUserQuestion::decide(const AgentJSONValue& arguments, bool alreadyAnswered)
{
    if (alreadyAnswered)
        return {std::nullopt, oneQuestionMessage};
    if (auto question = decode(arguments))
        return {std::move(question), QString()};
    return {std::nullopt, malformedMessage};
}

AgentTool AgentUserQuestion::tool()
{
    return AgentTool::answeredByApp(QStringLiteral("ask_user"), description, inputSchemaJSON);
}

} // namespace tollvane
