// Parking one chat into a shelf of 500 stored chats of about 40 KB each (some 20 MB on disk): the main thread's
// part (the list updated and handed to the writer) beside the whole save (encode, seal, atomic write), with the
// vault encrypted and unlocked.
#include "copilot/panel/CopilotSessionShelf.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tollvane;

namespace {

CopilotSession benchChat(int n)
{
    CopilotSession s;
    s.id = QStringLiteral("CHAT-%1").arg(n, 4, 10, QLatin1Char('0'));
    s.createdAt = s.updatedAt = 800000000 + n;
    const QString answer = QString(QStringLiteral("We decided to take the night train to Vienna. ")).repeated(60);
    for (int i = 0; i < 14; ++i) {
        CopilotSession::Turn row;
        row.id = s.id + QStringLiteral("-%1").arg(i);
        row.kind = i % 2 ? CopilotSession::TurnKind::assistant : CopilotSession::TurnKind::user;
        row.text = i % 2 ? answer : QStringLiteral("What did we decide in Zürich?");
        s.turns << row;
    }
    return s;
}

struct BenchShelf {
    QTemporaryDir dir;
    std::unique_ptr<CopilotSessionShelf> shelf;
    BenchShelf()
    {
        vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x5a'))));
        shelf = std::make_unique<CopilotSessionShelf>(CopilotSessionStore::onDisk(dir.path(), dir.path() + QStringLiteral("/vault")));
        for (int n = 0; n < 500; ++n)
            shelf->park(benchChat(n));
        shelf->flush();
    }
    ~BenchShelf()
    {
        shelf.reset();
        vaultcrypto::VaultCryptoSession::reset();
    }
};

void BM_ParkMainThread(benchmark::State& state)
{
    BenchShelf bench;
    CopilotSession chat = benchChat(7);
    for (auto _ : state) {
        chat.updatedAt += 1;
        bench.shelf->park(chat);
        state.PauseTiming();
        bench.shelf->flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ParkMainThread)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ParkWholeSave(benchmark::State& state)
{
    BenchShelf bench;
    CopilotSession chat = benchChat(7);
    for (auto _ : state) {
        chat.updatedAt += 1;
        bench.shelf->park(chat);
        bench.shelf->flush();
    }
    state.counters["fileMB"] = double(QFileInfo(QDir(bench.dir.path()).filePath(QStringLiteral("agent-sessions.json"))).size()) / 1e6;
}
BENCHMARK(BM_ParkWholeSave)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
