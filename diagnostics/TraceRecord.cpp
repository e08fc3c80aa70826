#include "diagnostics/TraceRecord.h"

#include "diagnostics/JsonLine.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace tollvane {

namespace {

QByteArray stageJson(const TraceStage& s)
{
    return JsonLine().add("name", s.name).add("durationMs", s.durationMs).bytes();
}

std::optional<QByteArray> candidateJson(const TraceRetrievalCandidate& c)
{
    if (!std::isfinite(c.score))
        return std::nullopt;
    return JsonLine().add("title", c.title).add("folder", c.folder).add("score", c.score).add("sent", c.sent).bytes();
}

QByteArray stepJson(const AgentTraceStep& s)
{
    return JsonLine()
        .add("systemPrompt", s.systemPrompt)
        .add("userPrompt", s.userPrompt)
        .add("rawOutput", s.rawOutput)
        .add("decision", s.decision)
        .addOptional("toolName", s.toolName)
        .addOptional("toolArguments", s.toolArguments)
        .addOptional("toolResultPayload", s.toolResultPayload)
        .add("toolResultTruncated", s.toolResultTruncated)
        .add("latencyMs", s.latencyMs)
        .bytes();
}

// Decodes every element of a required or optional array of objects; one bad element fails the whole read.
template<typename T, typename Decode>
std::optional<QList<T>> decodeArray(JsonFields& fields, const char* key, bool required, Decode decode)
{
    if (!required && !fields.has(key))
        return std::nullopt;
    const QJsonValue v = fields.value(key);
    if (!v.isArray()) {
        fields.fail();
        return QList<T> {};
    }
    QList<T> out;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isObject()) {
            fields.fail();
            return QList<T> {};
        }
        JsonFields item(e.toObject());
        T value = decode(item);
        if (!item.ok()) {
            fields.fail();
            return QList<T> {};
        }
        out.append(std::move(value));
    }
    return out;
}

} // namespace

std::optional<QByteArray> TraceRecord::toJson() const
{
    QList<QByteArray> stageItems;
    for (const TraceStage& s : stages)
        stageItems.append(stageJson(s));

    JsonLine line;
    line.add("id", id)
        .add("startedAt", startedAt)
        .add("kind", kind)
        .addRaw("stages", JsonLine::array(stageItems))
        .add("provider", provider)
        .add("model", model)
        .add("promptVersions", promptVersions)
        .addOptional("systemPrompt", systemPrompt)
        .addOptional("userPrompt", userPrompt)
        .addOptional("verbatimTranscript", verbatimTranscript)
        .addOptional("cleanedOutput", cleanedOutput)
        .addOptional("question", question)
        .addOptional("answer", answer);
    if (retrievalCandidates) {
        QList<QByteArray> items;
        for (const TraceRetrievalCandidate& c : *retrievalCandidates) {
            auto json = candidateJson(c);
            if (!json)
                return std::nullopt;
            items.append(*json);
        }
        line.addRaw("retrievalCandidates", JsonLine::array(items));
    }
    line.add("fellBack", fellBack)
        .add("providerUnreachable", providerUnreachable)
        .addOptional("audioAssetPath", audioAssetPath)
        .add("promptIsApproximate", promptIsApproximate)
        .addOptional("cleanupSkipReason", cleanupSkipReason)
        .addOptional("sessionID", sessionID)
        .addOptional("turnID", turnID)
        .addOptional("rating", rating);
    if (agentSteps) {
        QList<QByteArray> items;
        for (const AgentTraceStep& s : *agentSteps)
            items.append(stepJson(s));
        line.addRaw("agentSteps", JsonLine::array(items));
    }
    return line.bytes();
}

std::optional<TraceRecord> TraceRecord::fromJson(const QByteArray& json)
{
    JsonFields f = JsonFields::parse(json);
    if (!f.ok())
        return std::nullopt;
    TraceRecord r;
    r.id = f.string("id");
    r.startedAt = f.string("startedAt");
    r.kind = f.string("kind");
    r.stages = *decodeArray<TraceStage>(f, "stages", true, [](JsonFields& s) {
        return TraceStage {s.string("name"), s.integer("durationMs")};
    });
    r.provider = f.string("provider");
    r.model = f.string("model");
    r.promptVersions = f.strings("promptVersions");
    r.systemPrompt = f.optionalString("systemPrompt");
    r.userPrompt = f.optionalString("userPrompt");
    r.verbatimTranscript = f.optionalString("verbatimTranscript");
    r.cleanedOutput = f.optionalString("cleanedOutput");
    r.question = f.optionalString("question");
    r.answer = f.optionalString("answer");
    r.retrievalCandidates = decodeArray<TraceRetrievalCandidate>(f, "retrievalCandidates", false, [](JsonFields& c) {
        return TraceRetrievalCandidate {c.string("title"), c.string("folder"), c.number("score"), c.boolean("sent")};
    });
    r.fellBack = f.boolean("fellBack");
    r.providerUnreachable = f.boolean("providerUnreachable");
    r.audioAssetPath = f.optionalString("audioAssetPath");
    r.promptIsApproximate = f.optionalBoolean("promptIsApproximate").value_or(false);
    r.cleanupSkipReason = f.optionalString("cleanupSkipReason");
    r.sessionID = f.optionalString("sessionID");
    r.turnID = f.optionalString("turnID");
    r.rating = f.optionalInteger("rating");
    r.agentSteps = decodeArray<AgentTraceStep>(f, "agentSteps", false, [](JsonFields& s) {
        AgentTraceStep step;
        step.systemPrompt = s.string("systemPrompt");
        step.userPrompt = s.string("userPrompt");
        step.rawOutput = s.string("rawOutput");
        step.decision = s.string("decision");
        step.toolName = s.optionalString("toolName");
        step.toolArguments = s.optionalString("toolArguments");
        step.toolResultPayload = s.optionalString("toolResultPayload");
        step.toolResultTruncated = s.boolean("toolResultTruncated");
        step.latencyMs = s.integer("latencyMs");
        return step;
    });
    if (!f.ok())
        return std::nullopt;
    return r;
}

} // namespace tollvane
