#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

class JsonFields;

// One timed stage of a traced operation.
struct TraceStage {
    QString name;
    qint64 durationMs = 0;
    bool operator==(const TraceStage&) const = default;
};

// A note retrieved for an ask-your-notes question.
struct TraceRetrievalCandidate {
    QString title;
    QString folder;
    double score = 0;
    bool sent = false; // put into the prompt
    bool operator==(const TraceRetrievalCandidate&) const = default;
};

// One recorded copilot agent step as the trace format carries it; the agent engine fills it.
struct AgentTraceStep {
    QString systemPrompt;
    QString userPrompt;
    QString rawOutput;
    QString decision;
    std::optional<QString> toolName;
    std::optional<QString> toolArguments;
    std::optional<QString> toolResultPayload;
    bool toolResultTruncated = false;
    qint64 latencyMs = 0;
    bool operator==(const AgentTraceStep&) const = default;
};

// The record of one traced dictation, meeting, chat question or copilot turn: one line of the trace index.
// Keys are the field names, in field order; absent optionals are left out.
struct TraceRecord {
    QString id; // also the name of the trace's folder
    QString startedAt; // ISO 8601, UTC, whole seconds
    QString kind; // "dictation", "meeting", "chat" or "agent"
    QList<TraceStage> stages;
    QString provider;
    QString model;
    QStringList promptVersions;
    std::optional<QString> systemPrompt;
    std::optional<QString> userPrompt;
    std::optional<QString> verbatimTranscript;
    std::optional<QString> cleanedOutput;
    std::optional<QString> question;
    std::optional<QString> answer;
    std::optional<QList<TraceRetrievalCandidate>> retrievalCandidates;
    bool fellBack = false;
    bool providerUnreachable = false;
    std::optional<QString> audioAssetPath; // relative to the traces folder
    bool promptIsApproximate = false;
    std::optional<QString> cleanupSkipReason;
    std::optional<QString> sessionID;
    std::optional<QString> turnID;
    std::optional<qint64> rating;
    std::optional<QList<AgentTraceStep>> agentSteps;

    bool operator==(const TraceRecord&) const = default;

    // The JSON object; nothing when a value cannot be encoded (a score that is not a finite number).
    std::optional<QByteArray> toJson() const;
    // Nothing when a required key is missing or any key has the wrong type. "promptIsApproximate" may be
    // absent (lines written before it existed) and then reads false.
    static std::optional<TraceRecord> fromJson(const QByteArray& json);
};

} // namespace tollvane
