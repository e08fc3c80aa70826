// Sealing and opening 1 MiB of note text with the master key, beside OpenSSL's raw AES-256-GCM on the same bytes
// in the same run, and a password unlock at the production work factor.
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "platform/crypto/SecureRandom.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <openssl/evp.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vaultcrypto;
using tollvane::SecureBytes;

namespace {

constexpr int kMiB = 1 << 20;

const QByteArray& noteText()
{
    static const QByteArray text = [] {
        QByteArray t;
        const QByteArray line = "- [ ] Follow up on the quarterly plan with the team, see [[Plan]] #work\n";
        while (t.size() < kMiB)
            t += line;
        t.truncate(kMiB);
        return t;
    }();
    return text;
}

const SecureBytes& masterKey()
{
    static const SecureBytes key = tollvane::SecureRandom::secretBytes(32);
    return key;
}

// The reference: one EVP AES-256-GCM pass, no key derivation, no header, into a buffer allocated once.
bool rawGcm(bool encrypt, const unsigned char* key, const unsigned char* iv, const QByteArray& in, unsigned char* out,
    unsigned char* tag)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    bool ok = (encrypt ? EVP_EncryptInit_ex2(ctx, EVP_aes_256_gcm(), key, iv, nullptr)
                       : EVP_DecryptInit_ex2(ctx, EVP_aes_256_gcm(), key, iv, nullptr))
        == 1;
    const auto* src = reinterpret_cast<const unsigned char*>(in.constData());
    ok = ok
        && (encrypt ? EVP_EncryptUpdate(ctx, out, &n, src, int(in.size()))
                    : EVP_DecryptUpdate(ctx, out, &n, src, int(in.size())))
            == 1;
    if (encrypt) {
        ok = ok && EVP_EncryptFinal_ex(ctx, out + n, &n) == 1
            && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    } else {
        ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1
            && EVP_DecryptFinal_ex(ctx, out + n, &n) == 1;
    }
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

void RawAesGcmSeal1MiB(benchmark::State& state)
{
    const QByteArray& text = noteText();
    QByteArray out(text.size(), '\0');
    unsigned char iv[12] = {}, tag[16];
    for (auto _ : state) {
        if (!rawGcm(true, masterKey().data(), iv, text, reinterpret_cast<unsigned char*>(out.data()), tag))
            state.SkipWithError("encrypt failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void RawAesGcmOpen1MiB(benchmark::State& state)
{
    const QByteArray& text = noteText();
    QByteArray sealed(text.size(), '\0'), out(text.size(), '\0');
    unsigned char iv[12] = {}, tag[16];
    rawGcm(true, masterKey().data(), iv, text, reinterpret_cast<unsigned char*>(sealed.data()), tag);
    for (auto _ : state) {
        if (!rawGcm(false, masterKey().data(), iv, sealed, reinterpret_cast<unsigned char*>(out.data()), tag))
            state.SkipWithError("decrypt failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void EnvelopeSeal1MiB(benchmark::State& state)
{
    const QByteArray& text = noteText();
    for (auto _ : state) {
        auto sealed = VaultCryptoEnvelope::seal(text, masterKey());
        benchmark::DoNotOptimize(sealed.value().data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void EnvelopeOpen1MiB(benchmark::State& state)
{
    const QByteArray sealed = VaultCryptoEnvelope::seal(noteText(), masterKey()).value();
    for (auto _ : state) {
        auto opened = VaultCryptoEnvelope::open(sealed, masterKey());
        if (!opened)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened.value().data());
    }
    state.SetBytesProcessed(state.iterations() * noteText().size());
}

void PasswordUnlockProduction(benchmark::State& state)
{
    const QByteArray password = "correct horse battery staple";
    const QByteArray keyFile
        = VaultMasterKey::wrap(masterKey(), password, {}, VaultKDFParams::current(), VaultKDFFloor::production())
              .value();
    for (auto _ : state) {
        auto key = VaultMasterKey::unwrap(keyFile, password, VaultKDFFloor::production());
        if (!key)
            state.SkipWithError("unwrap failed");
    }
}

BENCHMARK(RawAesGcmSeal1MiB)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(EnvelopeSeal1MiB)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(RawAesGcmOpen1MiB)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(EnvelopeOpen1MiB)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(PasswordUnlockProduction)->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps every repetition's time per iteration (in seconds) so the ratios can be printed at the end, from
// the medians; the aggregate rows (mean, median, deviation) are shown but not kept.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.function_name].push_back(
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
        ConsoleReporter::ReportRuns(runs);
    }
    struct Figure {
        double best, median;
    };
    std::optional<Figure> figure(const std::string& name) const
    {
        const auto it = times.find(name);
        if (it == times.end() || it->second.empty())
            return std::nullopt;
        std::vector<double> sorted = it->second;
        std::sort(sorted.begin(), sorted.end());
        return Figure {sorted.front(), sorted[(sorted.size() - 1) / 2]};
    }
    std::map<std::string, std::vector<double>> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* raw) {
        const auto a = reporter.figure(ours), b = reporter.figure(raw);
        if (a && b && b->median > 0)
            std::printf("%-18s %8.1f us (best %8.1f)   raw AES-256-GCM %8.1f us (best %8.1f)   ratio %.2f (aim: at "
                        "most 1.5)\n",
                ours, a->median * 1e6, a->best * 1e6, b->median * 1e6, b->best * 1e6, a->median / b->median);
    };
    std::printf("\nmedians of the repetitions\n");
    ratio("EnvelopeSeal1MiB", "RawAesGcmSeal1MiB");
    ratio("EnvelopeOpen1MiB", "RawAesGcmOpen1MiB");
    if (const auto unlock = reporter.figure("PasswordUnlockProduction"))
        std::printf("Password unlock at 64 MiB, 5 passes, 1 lane: %.0f ms (best %.0f ms)\n", unlock->median * 1e3,
            unlock->best * 1e3);
    benchmark::Shutdown();
    return 0;
}
