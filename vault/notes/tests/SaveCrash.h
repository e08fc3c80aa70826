#pragma once
#include <QHash>
#include <QString>
#include <QtGlobal>

// The crash test of note saving, shared by the suite (a few rounds) and bench/notes (200 rounds): a child process
// saves notes in a loop through every kind of vault write and is killed with SIGKILL at a random moment; afterwards
// every note must hold one whole version and no temporary file may be left that a later run does not remove.
namespace tollvane::savecrash {

struct Options {
    QString vaultRoot;
    bool sealed = false; // an encrypted, unlocked vault
};

// Child side: installs the vault, prints "ready" and saves until killed. `firstVersion` keeps versions unique
// across rounds.
[[noreturn]] void runChild(const Options& options, qint64 firstVersion);

// Parent side.
void prepareVault(const Options& options);
// The version each note held after the last round, so a round can tell an old text from a new one.
struct Ledger {
    QHash<QString, qint64> versions;
};
struct RoundResult {
    QString problem; // empty when the vault was sound
    int leftovers = 0; // temporary files the kill left behind (removed by the later run's sweep)
    int rewritten = 0; // notes that hold a text of this round
};
RoundResult killRound(
    const QString& childExecutable, const Options& options, int delayMs, qint64 firstVersion, Ledger& ledger);
// Empty when every note is whole and holds its old text or one of this round, and every file is known. Clears the
// growing folders so rounds stay cheap.
QString verifyAndTrim(const Options& options, qint64 firstVersion, Ledger& ledger, int* rewritten = nullptr);

} // namespace tollvane::savecrash
