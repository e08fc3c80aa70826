#include "cleanup/claude/ClaudeWarmProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace tollvane {

namespace {

std::optional<QJsonObject> objectOfLine(const QByteArray& line)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(line);
    if (decoder.hasError())
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

bool hasType(const QJsonObject& object, const char* type)
{
    const QJsonValue value = object.value(QStringLiteral("type"));
    return value.isString() && value.toString() == QLatin1String(type);
}

} // namespace

QStringList ClaudeWarmProtocol::buildArguments(
    const QString& systemPrompt, const QString& model, bool includePartialMessages)
{
    QStringList arguments {QStringLiteral("-p"), QStringLiteral("--model"), model, QStringLiteral("--system-prompt"),
        systemPrompt, QStringLiteral("--input-format"), QStringLiteral("stream-json"),
        QStringLiteral("--output-format"), QStringLiteral("stream-json"), QStringLiteral("--verbose")};
    arguments += ClaudeCLI::isolationArguments();
    if (includePartialMessages)
        arguments.append(QStringLiteral("--include-partial-messages"));
    return arguments;
}

QByteArray ClaudeWarmProtocol::encodeUserMessage(const QString& text)
{
    // QJsonObject keeps its keys sorted, and the compact form has no whitespace, so the line is stable.
    const QJsonObject message {{QStringLiteral("content"), text}, {QStringLiteral("role"), QStringLiteral("user")}};
    const QJsonObject line {{QStringLiteral("message"), message}, {QStringLiteral("type"), QStringLiteral("user")}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

QList<QByteArray> ClaudeWarmLineBuffer::append(const QByteArray& chunk)
{
    QList<QByteArray> lines;
    if (chunk.isEmpty())
        return lines;
    pending.append(chunk);
    qsizetype start = 0;
    for (qsizetype newline = pending.indexOf('\n'); newline >= 0; newline = pending.indexOf('\n', start)) {
        lines.append(pending.mid(start, newline - start));
        start = newline + 1;
    }
    pending.remove(0, start);
    return lines;
}

std::optional<ClaudeWarmDecoder::TerminalResult> ClaudeWarmDecoder::terminalResult(const QByteArray& line)
{
    const auto object = objectOfLine(line);
    if (!object || !hasType(*object, "result"))
        return std::nullopt;
    const QJsonValue result = object->value(QStringLiteral("result"));
    if (!result.isString())
        return std::nullopt;
    const QJsonValue isError = object->value(QStringLiteral("is_error"));
    return TerminalResult {
        result.toString(), isError.isBool() && isError.toBool(), ClaudeCLI::parseCallTimings(QString::fromUtf8(line))};
}

ClaudeCLI::Outcome ClaudeWarmDecoder::outcome(const TerminalResult& result)
{
    if (!result.isError && !result.text.isEmpty())
        return ClaudeCLI::Outcome::ofText(result.text);
    if (ClaudeCLI::looksNotSignedIn(result.text))
        return ClaudeCLI::Outcome::notSignedIn();
    if (ClaudeCLI::looksRateLimited(result.text))
        return ClaudeCLI::Outcome::rateLimited();
    if (!result.text.isEmpty())
        return ClaudeCLI::Outcome::failed(result.text);
    return ClaudeCLI::Outcome::failed(QStringLiteral("claude warm session returned no result"));
}

std::optional<QString> ClaudeWarmStreamDecoder::textDelta(const QByteArray& line)
{
    const auto object = objectOfLine(line);
    if (!object || !hasType(*object, "stream_event"))
        return std::nullopt;
    const QJsonValue event = object->value(QStringLiteral("event"));
    if (!event.isObject() || !hasType(event.toObject(), "content_block_delta"))
        return std::nullopt;
    const QJsonValue delta = event.toObject().value(QStringLiteral("delta"));
    if (!delta.isObject() || !hasType(delta.toObject(), "text_delta"))
        return std::nullopt;
    const QJsonValue text = delta.toObject().value(QStringLiteral("text"));
    if (!text.isString() || text.toString().isEmpty())
        return std::nullopt;
    return text.toString();
}

} // namespace tollvane
