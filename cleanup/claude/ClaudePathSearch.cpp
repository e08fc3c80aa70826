#include "cleanup/claude/ClaudePathSearch.h"
#include "cleanup/CleanupPrefs.h"
#include "diagnostics/AuthLogGate.h"
#include "diagnostics/ErrorReporter.h"
#include "foundation/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace tollvane {

namespace {

// Runs a short helper and gives its standard output, or nothing when it fails or takes too long.
std::optional<QString> quickOutput(const QString& program, const QStringList& arguments, double timeoutSeconds)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(static_cast<int>(timeoutSeconds * 1000))
        || !process.waitForFinished(static_cast<int>(timeoutSeconds * 1000))) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// One setting of an npmrc file (the last one wins, as npm reads it), with "~/" taken as the home.
std::optional<QString> npmrcValue(const QString& path, const QString& key, const QString& home)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    std::optional<QString> found;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.left(eq).trimmed() != key)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.startsWith(QLatin1String("~/")))
            value = home + value.mid(1);
        if (!value.isEmpty())
            found = value;
    }
    return found;
}

QString userShell()
{
    const QString fromEnvironment = qEnvironmentVariable("SHELL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell)
        return QString::fromLocal8Bit(entry->pw_shell);
    return QStringLiteral("/bin/sh");
}

} // namespace

std::optional<QString> ClaudePathSearch::resolve(const QString& caller)
{
    static SynchronizedAuthLogGate gate;
    const auto path = ClaudeCLI::resolveBinary(candidatePaths(liveInputs()), &ClaudeCLI::isExecutableFile);
    if (gate.shouldEmit(path ? AuthLogGate::State::hasToken : AuthLogGate::State::missingToken))
        ErrorReporter::report(ErrorArea::cleanup, QStringLiteral("cli_not_found"),
            QStringLiteral("🔑 auth: Claude Code not found or not signed in, run `claude` in a "
                           "terminal or set a path in Settings to use Claude cleanup (caller: ")
                + caller + QLatin1Char(')'));
    NotificationCenter::shared().post(
        QLatin1String(authChangedNotification), {{QStringLiteral("expired"), !path.has_value()}});
    return path;
}

QStringList ClaudePathSearch::candidatePaths(const Inputs& in, const ClaudeCLI::FolderListing& contentsOf)
{
    const QString binary = QStringLiteral("/claude");
    QStringList paths;
    const QString first = in.claudePath.value_or(in.home + QStringLiteral("/.local/bin/claude")).trimmed();
    if (!first.isEmpty())
        paths << first;
    if (in.nodeBinDir && !in.nodeBinDir->trimmed().isEmpty())
        paths << in.nodeBinDir->trimmed() + binary;
    paths << in.home + QStringLiteral("/.claude/local/claude");
    if (in.npmGlobalPrefix && !in.npmGlobalPrefix->isEmpty())
        paths << *in.npmGlobalPrefix + QStringLiteral("/bin") + binary;
    paths << QStringLiteral("/usr/local/bin/claude");
    paths << in.home + QStringLiteral("/.local/bin/claude");
    paths << in.home + QStringLiteral("/.npm-global/bin/claude");
    paths << ClaudeCLI::nvmCandidates(in.home, contentsOf);
    for (const QString& folder : in.loginShellPath)
        if (QDir::isAbsolutePath(folder))
            paths << QDir::cleanPath(folder) + binary;
    return paths;
}

ClaudePathSearch::Inputs ClaudePathSearch::liveInputs()
{
    const ClaudeSlowInputs::Values slow = ClaudeSlowInputs::shared().values();
    return {QDir::homePath(), CleanupPrefs::claudePath(), CleanupPrefs::nodeBinDir(), slow.npmGlobalPrefix,
        slow.loginShellPath};
}

void ClaudePathSearch::findSlowInputsAhead()
{
    ClaudeSlowInputs::shared().find();
}

ClaudeSlowInputs::ClaudeSlowInputs(Finder finder)
    : m_finder(std::move(finder))
{
}

ClaudeSlowInputs& ClaudeSlowInputs::shared()
{
    static ClaudeSlowInputs instance([] {
        return Values {ClaudePathSearch::npmGlobalPrefix(QProcessEnvironment::systemEnvironment(), QDir::homePath()),
            ClaudePathSearch::loginShellPath(userShell())};
    });
    return instance;
}

void ClaudeSlowInputs::find()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started)
            return;
        m_started = true;
    }
    Values found = m_finder();
    std::lock_guard lock(m_mutex);
    m_values = std::move(found);
    m_found.notify_all();
}

ClaudeSlowInputs::Values ClaudeSlowInputs::values()
{
    find();
    std::unique_lock lock(m_mutex);
    m_found.wait(lock, [this] { return m_values.has_value(); });
    return *m_values;
}

std::optional<QString> ClaudePathSearch::npmGlobalPrefix(const QProcessEnvironment& environment, const QString& home)
{
    const auto variable = [&](const char* name) {
        for (const QString& key : {QString::fromLatin1(name).toUpper(), QString::fromLatin1(name)}) {
            const QString value = environment.value(key).trimmed();
            if (!value.isEmpty())
                return std::optional<QString>(value);
        }
        return std::optional<QString>();
    };
    if (const std::optional<QString> prefix = variable("npm_config_prefix"))
        return prefix;
    const QString userConfig = variable("npm_config_userconfig").value_or(home + QStringLiteral("/.npmrc"));
    if (auto prefix = npmrcValue(userConfig, QStringLiteral("prefix"), home))
        return prefix;
    // Asking npm itself would leave a log under ~/.npm at every launch: its files say it, read as npm reads them. Its
    // default is the folder above node's; npm's own npmrc may set another, and the global npmrc in that prefix another.
    const QStringList path = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString npm = QFileInfo(QStandardPaths::findExecutable(QStringLiteral("npm"), path)).canonicalFilePath();
    const QString node = QFileInfo(QStandardPaths::findExecutable(QStringLiteral("node"), path)).canonicalFilePath();
    if (npm.isEmpty() || node.isEmpty())
        return std::nullopt;
    // npm's package: bin/npm-cli.js within it.
    const QString package = QFileInfo(QFileInfo(npm).absolutePath()).absolutePath();
    const QString builtIn = npmrcValue(package + QStringLiteral("/npmrc"), QStringLiteral("prefix"), home)
                                .value_or(QFileInfo(QFileInfo(node).absolutePath()).absolutePath());
    const QString globalConfig = variable("npm_config_globalconfig")
                                     .value_or(npmrcValue(userConfig, QStringLiteral("globalconfig"), home)
                                                   .value_or(builtIn + QStringLiteral("/etc/npmrc")));
    return npmrcValue(globalConfig, QStringLiteral("prefix"), home).value_or(builtIn);
}

QStringList ClaudePathSearch::loginShellPath(const QString& shell, double timeoutSeconds)
{
    // Profile scripts may print their own lines; the marker finds ours after them.
    static const QString marker = QStringLiteral("__login_path__=");
    const auto answer = quickOutput(shell,
        {QStringLiteral("-l"), QStringLiteral("-c"),
            QStringLiteral("printf '\\n%s%s\\n' '") + marker + QStringLiteral("' \"$PATH\"")},
        timeoutSeconds);
    if (!answer)
        return {};
    const qsizetype at = answer->lastIndexOf(marker);
    if (at < 0)
        return {};
    const QString value = answer->mid(at + marker.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
    return value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

} // namespace tollvane
