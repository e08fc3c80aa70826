#include "diagnostics/RunRecord.h"

#include "diagnostics/JsonLine.h"

namespace tollvane {

QByteArray RunRecord::toJson() const
{
    return JsonLine()
        .add("id", id)
        .add("startedAt", startedAt)
        .add("kind", kind)
        .add("model", model)
        .add("promptVersions", promptVersions)
        .addOptional("loadMs", loadMs)
        .add("transcribeMs", transcribeMs)
        .addOptional("cleanMs", cleanMs)
        .addOptional("structureMs", structureMs)
        .add("totalMs", totalMs)
        .add("rawChars", rawChars)
        .addOptional("cleanedChars", cleanedChars)
        .add("fellBack", fellBack)
        .add("authMode", authMode)
        .addOptional("cleanWindows", cleanWindows)
        .addOptional("chunkCount", chunkCount)
        .addOptional("earlyWindows", earlyWindows)
        .addOptional("cleanupSkipReason", cleanupSkipReason)
        .addOptional("cleanLoadMs", cleanLoadMs)
        .addOptional("cleanPromptEvalMs", cleanPromptEvalMs)
        .addOptional("cleanEvalMs", cleanEvalMs)
        .bytes();
}

std::optional<RunRecord> RunRecord::fromJson(const QByteArray& json)
{
    JsonFields f = JsonFields::parse(json);
    RunRecord r;
    r.id = f.string("id");
    r.startedAt = f.string("startedAt");
    r.kind = f.string("kind");
    r.model = f.string("model");
    r.promptVersions = f.strings("promptVersions");
    r.loadMs = f.optionalInteger("loadMs");
    r.transcribeMs = f.integer("transcribeMs");
    r.cleanMs = f.optionalInteger("cleanMs");
    r.structureMs = f.optionalInteger("structureMs");
    r.totalMs = f.integer("totalMs");
    r.rawChars = f.integer("rawChars");
    r.cleanedChars = f.optionalInteger("cleanedChars");
    r.fellBack = f.boolean("fellBack");
    r.authMode = f.string("authMode");
    r.cleanWindows = f.optionalInteger("cleanWindows");
    r.chunkCount = f.optionalInteger("chunkCount");
    r.earlyWindows = f.optionalInteger("earlyWindows");
    r.cleanupSkipReason = f.optionalString("cleanupSkipReason");
    r.cleanLoadMs = f.optionalInteger("cleanLoadMs");
    r.cleanPromptEvalMs = f.optionalInteger("cleanPromptEvalMs");
    r.cleanEvalMs = f.optionalInteger("cleanEvalMs");
    if (!f.ok())
        return std::nullopt;
    return r;
}

} // namespace tollvane
