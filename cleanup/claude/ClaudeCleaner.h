#pragma once
#include "cleanup/CleanupIntensity.h"
#include "cleanup/CleanupTone.h"
#include "cleanup/claude/ClaudeCLI.h"
#include "cleanup/claude/ClaudeWarmSession.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// Sends transcripts to the user's own Claude Code tool and builds the dictation instruction. Requests go to
// the warm session when they qualify (the dictation system prompt, or the copilot's opt-in prompt), else to a
// one-shot run. Every static operation may be called from any thread except an application's main thread
// (requests block while the tool works), several at a time.
struct ClaudeCleaner {
    static constexpr const char* dictationSystemPrompt = ClaudeWarmSession::dictationSystemPrompt;
    static constexpr const char* model = ClaudeWarmSession::model; // every request names it

    struct RawResult {
        std::optional<QString> text;
        std::optional<ClaudeCLI::ClaudeCallTimings> timings;
    };

    // ClaudePathSearch::resolve: the path of a usable claude executable, or nothing.
    static std::optional<QString> resolveClaudePath(const QString& caller);

    // Never fails: every failure gives an absent text and, where it means something, a report under cleanup.
    static RawResult callAPIRawDetailed(const QString& system, const QString& user, double timeoutSeconds);
    static ClaudeCLI::Outcome testConnection();

    static QString dictationInstruction(const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone);
    // The user text of a dictation cleanup: the instruction, the output rule and the framed transcript.
    static QString dictationUserText(
        const QString& raw, const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone);
    // The text delivered for a dictation: the guarded answer of the tool, or the raw transcript when the tool
    // gave none (missing, crashed, timed out, refused) or the guard rejected it.
    static QString cleanedDictation(const QString& raw, const QStringList& glossary, CleanupIntensity intensity,
        CleanupTone tone, double timeoutSeconds = 30.0);

    static std::optional<QString> resolveOrNil(const std::optional<QString>& rawOutput);
    static QString todayString(const QDateTime& date);
    static QString projectRule(const QStringList& existingProjects);
    static QStringList dictationPromptVersions(
        const QString& provider, const QString& model, CleanupIntensity intensity);

    // The warm route; replaceable (tests). The default sends a request whose system prompt is the caller's
    // warm opt-in prompt to ClaudeWarmSession::agentShared(), every other one to shared().
    using WarmSessionClean = std::function<ClaudeWarmSession::WarmCleanResult(const QString& binaryPath,
        const QString& model, const QString& systemPrompt, const QString& user, double timeoutSeconds)>;
    static void setWarmSessionClean(WarmSessionClean hook); // an empty hook restores the default
    static ClaudeWarmSession::WarmCleanResult warmSessionClean(const QString& binaryPath, const QString& model,
        const QString& systemPrompt, const QString& user, double timeoutSeconds);

    // Note structuring's system prompt, the one that thinks with a budget of 1024 tokens; empty until note
    // structuring registers it.
    static void setStructureSystemPrompt(const QString& prompt);
};

} // namespace tollvane
