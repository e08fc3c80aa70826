#pragma once
#include "cleanup/claude/ClaudeCLI.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace tollvane {

// Where the user's Claude Code executable may be, in order of preference: the chosen path (or the default
// ~/.local/bin/claude), the chosen Node folder, the tool's own local install, npm's global prefix,
// /usr/local/bin, ~/.local/bin, ~/.npm-global/bin, the Node version manager's versions (newest first) and last
// the folders of the login shell's PATH, which a desktop session often lacks. Duplicates are kept.
struct ClaudePathSearch {
    struct Inputs {
        QString home;
        std::optional<QString> claudePath; // the "claudePath" preference, trimmed; absent when unset or blank
        std::optional<QString> nodeBinDir; // the "nodeBinDir" preference, likewise
        std::optional<QString> npmGlobalPrefix;
        QStringList loginShellPath;
    };

    static constexpr const char* authChangedNotification = "marrowbeckAuthChanged";

    // The first candidate that is an executable file, or nothing. Reports a missing tool once per loss (area
    // cleanup, "cli_not_found", naming the caller) and posts authChangedNotification with "expired" on every
    // call. Any thread.
    static std::optional<QString> resolve(const QString& caller);

    static QStringList candidatePaths(const Inputs& inputs, const ClaudeCLI::FolderListing& contentsOf = {});

    // The preferences as they stand now; npm's prefix and the login shell's PATH are found once per process.
    static Inputs liveInputs();
    // Finds npm's prefix and the login shell's PATH now, so that no dictation waits for the shell's child process.
    // Blocks for as long as they run: for a background thread at launch.
    static void findSlowInputsAhead();

    // NPM_CONFIG_PREFIX (either spelling), else "prefix" of the user's npmrc (~/.npmrc), else, where npm and node are
    // on the environment's PATH, that of npm's global npmrc, of npm's own npmrc, else the folder above node's. Runs
    // nothing and writes nothing.
    static std::optional<QString> npmGlobalPrefix(const QProcessEnvironment& environment, const QString& home);
    // The PATH a login shell sets up (its profile scripts run; standard input is closed). Empty on failure.
    static QStringList loginShellPath(const QString& shell, double timeoutSeconds = 5.0);
};

// The search inputs that take files and a child process (npm's settings, the login shell; a second or more), found
// once. Any thread.
class ClaudeSlowInputs {
public:
    struct Values {
        std::optional<QString> npmGlobalPrefix;
        QStringList loginShellPath;
    };
    using Finder = std::function<Values()>;
    explicit ClaudeSlowInputs(Finder finder);
    static ClaudeSlowInputs& shared();

    // Runs the search on this thread unless it ran or runs already, in which case it returns at once.
    void find();
    // The values, once found: waits for a search in flight, runs it here when none began.
    Values values();

private:
    Finder m_finder;
    std::mutex m_mutex;
    std::condition_variable m_found;
    bool m_started = false;
    std::optional<Values> m_values;
};

} // namespace tollvane
