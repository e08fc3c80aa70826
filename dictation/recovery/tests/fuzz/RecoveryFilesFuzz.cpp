// Fuzz entry for the files a crashed session leaves: the checkpoint ("<id>.md", plain or sealed lines) with its
// transcript and covered-samples markers, and the audio spill ("<id>.pcm", plain samples or sealed frames). Each
// input is written as both files and read back the way recovery at launch reads them, locked, plain and unlocked;
// its lines are read as dictation history lines too.
#include "dictation/recovery/AudioSpillStore.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "dictation/recovery/DictationSpillResume.h"
#include "dictation/recovery/PartialStore.h"
#include "dictation/recovery/PartialTranscript.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "testing/fuzz/FuzzCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace tollvane;
using tollvane::fuzz::require;
using vaultcrypto::VaultLockState;

namespace {

void writeFile(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes.data(), bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString dir = [] {
        const QString d = QDir::tempPath() + QStringLiteral("/tollvane-recovery-fuzz-%1").arg(getpid());
        QDir().mkpath(d);
        return d;
    }();
    static const QString session = QStringLiteral("093012-0123abcd");
    static const VaultLockState states[] = {VaultLockState::plaintext(), VaultLockState::locked(),
        VaultLockState::unlocked(tollvane::SecureBytes(QByteArrayView("0123456789abcdef0123456789abcdef")))};
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    writeFile(dir + QLatin1Char('/') + session + QStringLiteral(".md"), bytes);
    writeFile(dir + QLatin1Char('/') + session + QStringLiteral(".pcm"), bytes);

    const QString text = QString::fromUtf8(bytes);
    (void)PartialTranscript::parse(text);
    (void)DictationSpillResume::parse(text);
    // Every line as a line of the dictation history: a record that reads writes itself back to the same record.
    for (const QByteArray& line : QByteArray(bytes.data(), bytes.size()).split('\n')) {
        if (const auto record = DictationHistoryRecord::fromJson(line))
            require(DictationHistoryRecord::fromJson(record->toJson()) == record, "a history record reads back");
    }
    const AudioSpillStore spills {dir};
    for (const VaultLockState& state : states) {
        (void)PartialStore::read(dir + QLatin1Char('/') + session + QStringLiteral(".md"), state);
        const qsizetype count = spills.sampleCount(session);
        require(count >= 0, "a sample count");
        const QList<float> samples = spills.loadSamples(session, 0, state);
        for (float s : samples)
            require(s >= -32768.0f / 32767.0f && s <= 1.0f, "samples within full scale");
        (void)spills.loadSamples(session, count / 2, state);
    }
    return 0;
}
