// Kills a child that saves notes in a loop (plain notes, captures, daily entries, attachments and guarded saves)
// at random moments and checks the vault after each kill: every note whole, holding its old text or a new one,
// and nothing left that a later run's sweep does not remove.
// Usage: bench_notes_crash [rounds] [plain|sealed|both] (default 200 both). Exits 1 at the first unsound vault.
#include "vault/notes/tests/SaveCrash.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

using namespace tollvane;

namespace {

// The child and the writer's reports never touch the real home: HOME and the XDG folders point at `home`.
void isolateHome(const QString& home)
{
    qputenv("HOME", QFile::encodeName(home));
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = home + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
}

bool runRounds(const QString& home, bool sealed, int rounds)
{
    savecrash::Options options;
    options.vaultRoot = home + (sealed ? QStringLiteral("/vault-sealed") : QStringLiteral("/vault-plain"));
    options.sealed = sealed;
    QDir().mkpath(options.vaultRoot);
    savecrash::prepareVault(options);
    QRandomGenerator random(sealed ? 17 : 13);
    savecrash::Ledger ledger;
    int interrupted = 0, savedRounds = 0, rewritten = 0;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < rounds; ++round) {
        const int delay = int(random.bounded(5, 150));
        const auto result = savecrash::killRound(
            QStringLiteral(TOLLVANE_CRASH_CHILD), options, delay, qint64(round + 1) * 1000000, ledger);
        if (!result.problem.isEmpty()) {
            std::printf("%s vault, round %d, killed after %d ms: %s\n", sealed ? "sealed" : "plain", round + 1, delay,
                qPrintable(result.problem));
            return false;
        }
        interrupted += result.leftovers > 0 ? 1 : 0;
        savedRounds += result.rewritten > 0 ? 1 : 0;
        rewritten += result.rewritten;
    }
    std::printf("%-6s vault: %d kills, all sound; %d rounds saved before the kill (%d notes rewritten), %d kills "
                "interrupted a write and left temporary files that the next run's sweep removed; %.0f ms a round\n",
        sealed ? "sealed" : "plain", rounds, savedRounds, rewritten, interrupted,
        double(timer.elapsed()) / std::max(1, rounds));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fputs("cannot create a temporary home folder\n", stderr);
        return 2;
    }
    isolateHome(home.path());
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 200;
    const QString which = args.size() > 2 ? args[2] : QStringLiteral("both");
    bool sound = true;
    if (which != QLatin1String("sealed"))
        sound = runRounds(home.path(), false, rounds) && sound;
    if (which != QLatin1String("plain"))
        sound = runRounds(home.path(), true, rounds) && sound;
    return sound ? 0 : 1;
}
