#include "cleanup/claude/ClaudePathSearch.h"
#include "cleanup/CleanupPrefs.h"
#include "diagnostics/AuthLogGate.h"
#include "diagnostics/ErrorReporter.h"
#include "foundation/NotificationCenter.h"

#include <QDir>
#include <QFile>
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

std::optional<QString> npmrcPrefix(const QString& home)
{
    QFile file(home + QStringLiteral("/.npmrc"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    std::optional<QString> prefix;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.left(eq).trimmed() != QLatin1String("prefix"))
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.startsWith(QLatin1String("~/")))
            value = home + value.mid(1);
        if (!value.isEmpty())
            prefix = value; // the last setting wins, as npm reads it
    }
    return prefix;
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
    for (const char* key : {"NPM_CONFIG_PREFIX", "npm_config_prefix"}) {
        const QString value = environment.value(QLatin1String(key)).trimmed();
        if (!value.isEmpty())
            return value;
    }
    if (auto prefix = npmrcPrefix(home))
        return prefix;
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
    if (npm.isEmpty())
        return std::nullopt;
    const auto answer = quickOutput(npm, {QStringLiteral("prefix"), QStringLiteral("-g")}, 5.0);
    if (!answer || answer->trimmed().isEmpty())
        return std::nullopt;
    return answer->trimmed();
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
