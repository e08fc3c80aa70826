// Every writer that seals a file outside the vault core, against a screen lock that lands between its read of the
// lock state and its write: the writer still holds the dropped key, and must leave its files as they were. The lock
// is staged through the session's root hook, which runs inside that read, so it lands at the same point every run.
#include "copilot/panel/CopilotSessionStore.h"
#include "diagnostics/EvalCaptureLog.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "diagnostics/TraceLog.h"
#include "dictation/recovery/AudioSpillStore.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "graph/GraphLayoutCache.h"
#include "meetings/scratch/MeetingScratchDraft.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/crypto/SecureBytes.h"
#include "testing/TestEnv.h"
#include "vault/notes/RecoverySeal.h"

#include <QDateTime>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

namespace tollvane {
namespace {

using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultLockState;

// The lock state a writer is handed by its caller, read from the session as the application does.
VaultLockState sessionState()
{
    return VaultCryptoSession::current();
}

struct Writer {
    const char* name;
    // Writes `text` (a different one each call) into files under `root`.
    std::function<void(const QString& root, const QString& text)> write;
};

const Writer writers[] = {
    {"graph layout",
        [](const QString& root, const QString& text) {
            GraphLayoutCache cache;
            cache.store({{QStringLiteral("a.md"), {double(text.size()), 2}}}, 7, true);
            cache.persistToDisk(root, sessionState());
        }},
    {"meeting scratch draft",
        [](const QString& root, const QString& text) {
            (void)MeetingScratchDraftStore(root).save({QStringLiteral("session-1"), text}, sessionState());
        }},
    {"copilot sessions",
        [](const QString& root, const QString& text) { CopilotSessionStore::onDisk(root, root).write(text.toUtf8()); }},
    {"dictation history",
        [](const QString& root, const QString& text) {
            const DictationHistoryRecord record {MarrowbeckDateFormat::isoString(QDateTime::currentDateTimeUtc()), text,
                text, std::nullopt, QStringLiteral("none"), std::nullopt};
            (void)DictationHistoryLog {root}.append(record, sessionState());
        }},
    {"dictation audio spill",
        [](const QString& root, const QString& text) {
            const AudioSpillStore spill {root};
            const QString session = QStringLiteral("101500-0a1b2c3d");
            if (text == QLatin1String("first"))
                spill.begin(session);
            (void)spill.append(session, QList<float>(text.size(), 0.25f), sessionState());
        }},
    {"trace index",
        [](const QString& root, const QString& text) {
            TraceRecord record;
            record.id = text;
            record.startedAt = QStringLiteral("2026-01-01T10:00:00Z");
            record.kind = QStringLiteral("dictation");
            TraceLog(root).append(record, sessionState());
        }},
    {"trace audio",
        [](const QString& root, const QString& text) {
            (void)TraceLog(root).writeAudioAsset(QStringLiteral("trace-1"), text.toUtf8(), sessionState());
        }},
    {"evaluation capture",
        [](const QString& root, const QString& text) {
            EvalCaptureRecord record;
            record.id = text;
            record.kind = QStringLiteral("dictation");
            record.rawTranscript = text;
            EvalCaptureLog(root).append(record, sessionState());
        }},
    {"note recovery draft",
        [](const QString& root, const QString& text) {
            (void)RecoverySeal::writePrivately(root + QStringLiteral("/live-draft-recovery.json"), text.toUtf8());
        }},
};

TEST(SealedWriteLock, ALockAfterTheWriterReadTheKeyLeavesItsFilesAsTheyWere)
{
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const struct SessionReset {
            ~SessionReset() { VaultCryptoSession::reset(); }
        } reset;
        const QString root = test::makeTempDir(QStringLiteral("sealed-write"));
        VaultCryptoSession::unlock(SecureBytes(QByteArray(32, 'k')), root);
        std::atomic<bool> lockOnRead = false;
        VaultCryptoSession::setActiveRootProvider([&]() -> std::optional<QString> {
            if (lockOnRead.exchange(false))
                VaultCryptoSession::relock();
            return root;
        });

        writer.write(root, QStringLiteral("first"));
        const QMap<QString, QByteArray> before = test::folderSnapshot(root);
        ASSERT_FALSE(before.isEmpty()) << "the row writes no file";

        lockOnRead = true;
        writer.write(root, QStringLiteral("second, longer"));
        EXPECT_FALSE(lockOnRead) << "the writer never read the lock state";
        EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::locked());
        EXPECT_EQ(test::folderSnapshot(root), before);
    }
}

} // namespace
} // namespace tollvane
