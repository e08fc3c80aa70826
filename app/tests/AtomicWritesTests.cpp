// Every writer that replaces a file, against a disk that refuses the new bytes: each says it failed and leaves the
// old bytes in place. The refusal is a file size limit in a child process, so the write fails with EFBIG wherever
// the writer meets it, as one on a full disk fails with ENOSPC.
#include "diagnostics/JsonLinesFile.h"
#include "graph/GraphExport.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/scratch/MeetingScratchDraft.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "testing/FileSizeLimit.h"
#include "vault/notes/NoteFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace tollvane {
namespace {

using vaultcrypto::VaultLockState;

const QByteArray oldBytes = "twenty-five bytes of note";
const QByteArray newBytes(300, 'x');

struct Writer {
    const char* name;
    // Where the writer puts its file under `root`.
    std::function<QString(const QString& root)> target;
    // True when the writer reports success.
    std::function<bool(const QString& root, const QString& target)> write;
};

const Writer writers[] = {
    {"vault file system", [](const QString& root) { return root + "/note.md"; },
        [](const QString&, const QString& target) {
            return vaultcrypto::VaultFileSystem::standard().writeAtomically(target, newBytes).isOk();
        }},
    {"vault file system, private", [](const QString& root) { return root + "/vault.key"; },
        [](const QString&, const QString& target) {
            return vaultcrypto::VaultFileSystem::standard().writePrivately(target, newBytes).isOk();
        }},
    {"note file system", [](const QString& root) { return root + "/note.md"; },
        [](const QString&, const QString& target) { return NoteFileSystem::shared().writeAtomically(target, newBytes).isOk(); }},
    {"JSON Lines rewrite", [](const QString& root) { return root + "/history.jsonl"; },
        [](const QString&, const QString& target) { return JsonLinesFile::writeAtomically(target, newBytes); }},
    {"meeting checkpoint", [](const QString& root) { return root + "/meeting-checkpoint.json"; },
        [](const QString&, const QString& target) {
            MeetingCheckpoint checkpoint {"2026-01-01T10:00:00Z", "2026-01-01T10:05:00Z", QString(newBytes), "meeting",
                "session-1", std::nullopt};
            return MeetingCheckpointStore {target}.write(checkpoint, VaultLockState::plaintext());
        }},
    {"meeting scratch draft", [](const QString& root) { return MeetingScratchDraftStore(root).filePath("session-1"); },
        [](const QString& root, const QString&) {
            return MeetingScratchDraftStore(root).save({"session-1", QString(newBytes)}, VaultLockState::plaintext());
        }},
    {"graph export", [](const QString& root) { return GraphPersistPolicy::graphPath(root); },
        [](const QString& root, const QString&) {
            VaultGraph graph;
            for (int i = 0; i < 10; ++i)
                graph.nodes.append({QString::number(i), "Note", "document", "notes/note.md"});
            return GraphPersistPolicy::persist(graph, "2026-01-01T10:00:00Z", root, VaultLockState::plaintext());
        }},
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AtomicWrites, AWriteTheDiskRefusesFailsAndKeepsTheOldBytes)
{
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        QTemporaryDir dir;
        const QString target = writer.target(dir.path());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(oldBytes);
        }
        const QStringList before = QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden);

        const int status = test::runWithFileSizeLimit(64, [&] { return writer.write(dir.path(), target) ? 0 : 1; });
        EXPECT_EQ(status, 1) << "a refused write was reported as done";
        EXPECT_EQ(contents(target), oldBytes);
        EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden), before)
            << "the temporary file stayed";

        // Without the limit the same write goes through: the row does write the file it names.
        EXPECT_TRUE(writer.write(dir.path(), target));
        EXPECT_NE(contents(target), oldBytes);
    }
}

} // namespace
} // namespace tollvane
