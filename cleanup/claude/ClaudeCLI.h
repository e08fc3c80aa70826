#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace tollvane {

// One run of the user's own Claude Code tool as a child process, and the contract the warm session shares
// with it: the child's environment, the reading of its answers and failure texts, the call timings. Stateless;
// every function may be called from any thread, several at once.
struct ClaudeCLI {
    struct RunResult {
        QString stdoutText; // whole standard output as UTF-8; empty when it does not decode
        QString stderrText;
        int exitCode = -1; // -1: never started, or stopped by the time-out
        bool didTimeOut = false;
        friend bool operator==(const RunResult&, const RunResult&) = default;
    };

    struct Outcome {
        enum class Kind { text, failed, notInstalled, notSignedIn, rateLimited, timedOut };
        Kind kind = Kind::failed;
        QString message; // the answer for text, the reason for failed

        static Outcome ofText(const QString& t) { return {Kind::text, t}; }
        static Outcome failed(const QString& reason) { return {Kind::failed, reason}; }
        static Outcome notInstalled() { return {Kind::notInstalled, {}}; }
        static Outcome notSignedIn() { return {Kind::notSignedIn, {}}; }
        static Outcome rateLimited() { return {Kind::rateLimited, {}}; }
        static Outcome timedOut() { return {Kind::timedOut, {}}; }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    struct ClaudeCallTimings {
        std::optional<qint64> durationMs;
        std::optional<qint64> durationApiMs;
        std::optional<qint64> cacheCreationInputTokens;
        std::optional<qint64> cacheReadInputTokens;
        friend bool operator==(const ClaudeCallTimings&, const ClaudeCallTimings&) = default;
    };

    struct FailureTelemetry {
        QString code;
        QString detail; // scrubbed
        friend bool operator==(const FailureTelemetry&, const FailureTelemetry&) = default;
    };

    // Never passed to the child, so a token in our environment can never reach the tool.
    static const QStringList& strippedEnvironmentKeys();

    // The parent environment without the stripped keys nor any other credential (a name ending in "_TOKEN", "_KEY"
    // or "_PASSWORD", or holding "_SECRET", in any case); MAX_THINKING_TOKENS "0" when thinking is off, else the
    // budget when one is given, else as inherited.
    static QProcessEnvironment subprocessEnvironment(
        const QProcessEnvironment& parentEnvironment, bool disableThinking, std::optional<int> thinkingBudgetTokens);

    // The one-shot arguments. The user text is not among them: it goes to the child's standard input, where
    // other local users cannot read it and no argument size limit applies.
    static QStringList buildArguments(const QString& system, const QString& model);
    // What every run ends its arguments with: no tools, no settings files, no MCP servers, no saved session.
    static QStringList isolationArguments();

    // Runs the binary with `input` on its standard input (then closed), both output pipes drained as data
    // arrives. The time-out and, with terminateOnCancel set in the caller's ClaudeTaskContext, a cancellation
    // stop the child's whole process group. The thinking budget is read from the caller's context. Blocks the
    // calling thread, which runs a local event loop meanwhile; never the main thread of an application.
    static RunResult realRunner(const QString& binaryPath, const QStringList& arguments, const QByteArray& input,
        double timeoutSeconds, bool disableThinking);

    // The outcome of a finished run that did not time out.
    static Outcome parseOutput(const QString& stdoutText, const QString& stderrText, int exitCode);
    static ClaudeCallTimings parseCallTimings(const QString& json);
    static std::optional<FailureTelemetry> failureTelemetry(const Outcome& outcome, double timeoutSeconds);

    static bool looksNotInstalled(const QString& text);
    static bool looksNotSignedIn(const QString& text);
    static bool looksRateLimited(const QString& text);

    using FolderListing = std::function<QStringList(const QString& folder)>;
    // home/.nvm/versions/node/<version>/bin/claude, newest version first; an unreadable folder gives none.
    static QStringList nvmCandidates(const QString& home, const FolderListing& contentsOf = {});
    static std::optional<QString> resolveBinary(
        const QStringList& candidates, const std::function<bool(const QString&)>& fileExists);
    // A regular file (after following links) that we may execute.
    static bool isExecutableFile(const QString& path);
};

} // namespace tollvane
