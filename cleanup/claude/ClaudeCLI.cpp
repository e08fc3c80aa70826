#include "cleanup/claude/ClaudeCLI.h"
#include "cleanup/claude/ClaudeChildProcess.h"
#include "cleanup/claude/ClaudeTaskContext.h"
#include "diagnostics/LogScrubber.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

namespace tollvane {

namespace {

QString decodeUtf8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

std::optional<QJsonObject> jsonObject(const QString& text)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

struct ExtractedResult {
    QString result;
    bool isError = false;
};

std::optional<ExtractedResult> extractResult(const QString& json)
{
    const auto object = jsonObject(json);
    if (!object)
        return std::nullopt;
    const QJsonValue result = object->value(QStringLiteral("result"));
    if (!result.isString())
        return std::nullopt;
    const QJsonValue isError = object->value(QStringLiteral("is_error"));
    return ExtractedResult {result.toString(), isError.isBool() && isError.toBool()};
}

std::optional<qint64> integerMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    return static_cast<qint64>(std::trunc(value.toDouble()));
}

QString firstLine(const QString& text)
{
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    return newline < 0 ? text : text.left(newline);
}

// Major, minor and patch of a version folder's name; what does not read as a number counts as 0.
std::array<qint64, 3> versionOf(const QString& entry)
{
    QString name = entry;
    if (name.startsWith(QLatin1Char('v')))
        name.remove(0, 1);
    const QStringList pieces = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    std::array<qint64, 3> version {0, 0, 0};
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        bool ok = false;
        const qint64 value = pieces.at(i).toLongLong(&ok);
        version[i] = ok ? value : 0;
    }
    return version;
}

// Lets a cancellation on another thread reach the runner's own thread; cleared before the run's objects go.
struct CancelBridge {
    std::mutex lock;
    QPointer<QObject> target;
    std::function<void()> stop;
};

} // namespace

const QStringList& ClaudeCLI::strippedEnvironmentKeys()
{
    static const QStringList keys {QStringLiteral("CLAUDE_CODE_OAUTH_TOKEN"), QStringLiteral("ANTHROPIC_API_KEY"),
        QStringLiteral("ANTHROPIC_AUTH_TOKEN")};
    return keys;
}

QProcessEnvironment ClaudeCLI::subprocessEnvironment(
    const QProcessEnvironment& parentEnvironment, bool disableThinking, std::optional<int> thinkingBudgetTokens)
{
    QProcessEnvironment environment = parentEnvironment;
    for (const QString& key : strippedEnvironmentKeys())
        environment.remove(key);
    // The tool signs in on its own; no other service's key, token or secret is its business.
    for (const QString& key : parentEnvironment.keys()) {
        const QString name = key.toUpper();
        if (name.endsWith(QLatin1String("_TOKEN")) || name.endsWith(QLatin1String("_KEY"))
            || name.contains(QLatin1String("_SECRET")) || name.endsWith(QLatin1String("_PASSWORD")))
            environment.remove(key);
    }
    if (disableThinking)
        environment.insert(QStringLiteral("MAX_THINKING_TOKENS"), QStringLiteral("0"));
    else if (thinkingBudgetTokens)
        environment.insert(QStringLiteral("MAX_THINKING_TOKENS"), QString::number(*thinkingBudgetTokens));
    return environment;
}

QStringList ClaudeCLI::buildArguments(const QString& system, const QString& model)
{
    return QStringList {QStringLiteral("-p"), QStringLiteral("--model"), model, QStringLiteral("--system-prompt"),
               system, QStringLiteral("--output-format"), QStringLiteral("json")}
    + isolationArguments();
}

QStringList ClaudeCLI::isolationArguments()
{
    return {QStringLiteral("--tools"), QString(), QStringLiteral("--setting-sources"), QString(),
        QStringLiteral("--strict-mcp-config"), QStringLiteral("--no-session-persistence")};
}

ClaudeCLI::RunResult ClaudeCLI::realRunner(const QString& binaryPath, const QStringList& arguments,
    const QByteArray& input, double timeoutSeconds, bool disableThinking)
{
    const ClaudeTaskContext& context = ClaudeTaskContext::current();
    const std::shared_ptr<CancelSource> cancellation = context.terminateOnCancel ? context.cancellation : nullptr;
    if (cancellation && cancellation->isCancelled())
        return {QString(), QStringLiteral("claude run cancelled before launch"), -1, false};

    QEventLoop loop;
    QProcess process;
    ClaudeChildProcess::configure(process, binaryPath, arguments, disableThinking, context.thinkingBudgetTokens);

    QByteArray out;
    QByteArray err;
    bool done = false;
    RunResult result;
    auto finish = [&](RunResult r) {
        if (done) // whichever of time-out, termination and launch failure comes first decides
            return;
        done = true;
        result = std::move(r);
        loop.quit();
    };
    auto stop = [&process] {
        if (process.state() != QProcess::NotRunning)
            ClaudeChildProcess::killGroup(process.processId());
    };

    QObject::connect(
        &process, &QProcess::readyReadStandardOutput, &loop, [&] { out += process.readAllStandardOutput(); });
    QObject::connect(
        &process, &QProcess::readyReadStandardError, &loop, [&] { err += process.readAllStandardError(); });

    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        stop();
        finish({QString(), QString(), -1, true});
    });
    QObject::connect(&process, &QProcess::finished, &loop, [&](int exitCode, QProcess::ExitStatus) {
        timer.stop();
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        finish({decodeUtf8OrEmpty(out), decodeUtf8OrEmpty(err), exitCode, false});
    });

    auto bridge = std::make_shared<CancelBridge>();
    bridge->target = &loop;
    bridge->stop = [&] {
        stop();
        finish({decodeUtf8OrEmpty(out), QStringLiteral("claude run cancelled"), -1, false});
    };
    CancelSubscription subscription(cancellation, [bridge] {
        std::lock_guard lock(bridge->lock);
        if (bridge->target)
            QMetaObject::invokeMethod(
                bridge->target,
                [bridge] {
                    if (bridge->stop) // cleared on this same thread before the run's objects go
                        bridge->stop();
                },
                Qt::QueuedConnection);
    });

    process.start(QIODevice::ReadWrite);
    auto detachBridge = [&bridge] {
        std::lock_guard lock(bridge->lock);
        bridge->target = nullptr;
        bridge->stop = {};
    };
    if (!process.waitForStarted(-1)) {
        detachBridge();
        return {QString(), process.errorString(), -1, false};
    }
    timer.start(static_cast<int>(std::clamp(timeoutSeconds * 1000.0, 0.0, 2147483647.0)));
    process.write(input);
    process.closeWriteChannel();
    if (!done)
        loop.exec();
    detachBridge();
    stop();
    process.waitForFinished(2000); // reap the stopped child before its QProcess goes
    return result;
}

ClaudeCLI::Outcome ClaudeCLI::parseOutput(const QString& stdoutText, const QString& stderrText, int exitCode)
{
    const QString out = stdoutText.trimmed();
    const QString err = stderrText.trimmed();
    const auto extracted = extractResult(out);
    if (extracted && !extracted->isError && !extracted->result.isEmpty())
        return Outcome::ofText(extracted->result);

    QString message;
    if (extracted)
        message = extracted->result.isEmpty() ? QStringLiteral("claude reported an error with no message")
                                              : extracted->result;
    else if (exitCode != 0)
        message = err.isEmpty() ? out : err;
    else
        message = out.isEmpty() ? QStringLiteral("claude returned no output") : out;

    const QString classified = err + QLatin1Char('\n') + message;
    if (looksNotInstalled(classified))
        return Outcome::notInstalled();
    if (looksNotSignedIn(classified))
        return Outcome::notSignedIn();
    if (looksRateLimited(classified))
        return Outcome::rateLimited();
    if (message.isEmpty())
        return Outcome::failed(QStringLiteral("claude exited ") + QString::number(exitCode));
    return Outcome::failed(firstLine(message));
}

ClaudeCLI::ClaudeCallTimings ClaudeCLI::parseCallTimings(const QString& json)
{
    const auto object = jsonObject(json);
    if (!object)
        return {};
    return {integerMember(*object, "duration_ms"), integerMember(*object, "duration_api_ms"),
        integerMember(*object, "cache_creation_input_tokens"), integerMember(*object, "cache_read_input_tokens")};
}

std::optional<ClaudeCLI::FailureTelemetry> ClaudeCLI::failureTelemetry(const Outcome& outcome, double timeoutSeconds)
{
    auto pair = [](const char* code, const QString& detail) {
        return FailureTelemetry {QLatin1String(code), LogScrubber::scrub(detail)};
    };
    switch (outcome.kind) {
    case Outcome::Kind::text:
    case Outcome::Kind::notInstalled:
        return std::nullopt;
    case Outcome::Kind::failed:
        return pair("cli_failed", outcome.message.left(500));
    case Outcome::Kind::notSignedIn:
        return pair("cli_not_signed_in", QStringLiteral("claude reported not signed in"));
    case Outcome::Kind::rateLimited:
        return pair("cli_rate_limited", QStringLiteral("claude reported a rate limit"));
    case Outcome::Kind::timedOut:
        return pair("cli_timed_out",
            QStringLiteral("claude did not respond within %1s").arg(static_cast<qint64>(std::trunc(timeoutSeconds))));
    }
    return std::nullopt;
}

bool ClaudeCLI::looksNotInstalled(const QString& text)
{
    const QString t = text.toLower();
    return t.contains(QLatin1String("no such file or directory")) || t.contains(QLatin1String("command not found"));
}

bool ClaudeCLI::looksNotSignedIn(const QString& text)
{
    const QString t = text.toLower();
    auto has = [&t](const char* s) { return t.contains(QLatin1String(s)); };
    return has("not logged in") || has("not authenticated") || (has("please") && has("login"))
        || (has("please") && has("log in"))
        || (has("authentication") && (has("expired") || has("invalid") || has("required") || has("failed")))
        || has("run `claude login`") || has("run `/login`");
}

bool ClaudeCLI::looksRateLimited(const QString& text)
{
    const QString t = text.toLower();
    return t.contains(QLatin1String("rate limit")) || t.contains(QLatin1String("usage limit"))
        || t.contains(QLatin1String(" 429")) || t.startsWith(QLatin1String("429"));
}

QStringList ClaudeCLI::nvmCandidates(const QString& home, const FolderListing& contentsOf)
{
    const QString folder = home + QStringLiteral("/.nvm/versions/node");
    QStringList entries = contentsOf
        ? contentsOf(folder)
        : QDir(folder).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    std::stable_sort(
        entries.begin(), entries.end(), [](const QString& a, const QString& b) { return versionOf(a) > versionOf(b); });
    QStringList candidates;
    for (const QString& entry : entries)
        candidates.append(folder + QLatin1Char('/') + entry + QStringLiteral("/bin/claude"));
    return candidates;
}

std::optional<QString> ClaudeCLI::resolveBinary(
    const QStringList& candidates, const std::function<bool(const QString&)>& fileExists)
{
    for (const QString& candidate : candidates)
        if (fileExists(candidate))
            return candidate;
    return std::nullopt;
}

bool ClaudeCLI::isExecutableFile(const QString& path)
{
    const QFileInfo info(path); // follows symbolic links, as npm's bin entries are links
    return info.isFile() && info.isExecutable();
}

} // namespace tollvane
