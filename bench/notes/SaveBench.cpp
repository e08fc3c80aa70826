// What a save costs, and how much of it the folder sync after the rename takes, which makes the rename survive a
// power cut. Measured on the file system of the vault folder (a temporary folder, or the one given):
//   replacing write, folder synced      the writer's note replace: temporary file, fdatasync, rename, folder fsync
//   replacing write, folder not synced  the same without the folder fsync, the floor it is compared with
//   edited note saved                   VaultWriter::writeEditedNote: the replace with the ledger and announcement
//   new note created                    VaultWriter::writeLocal: exclusive rename to a free name, folder fsync
// Usage: bench_notes_save [saves] [folder] (default 200, a temporary folder). Medians and 90th percentiles.
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/notes/NoteFileSystem.h"
#include "vault/VaultNote.h"
#include "vault/notes/VaultWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/vfs.h>
#include <vector>

using namespace tollvane;

namespace {

struct Figures {
    double median = 0;
    double p90 = 0;
};

Figures timed(int saves, const std::function<void(int)>& save)
{
    std::vector<double> ms;
    ms.reserve(size_t(saves));
    for (int i = 0; i < saves; ++i) {
        QElapsedTimer t;
        t.start();
        save(i);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)]};
}

const char* fileSystemName(unsigned long type)
{
    switch (type) {
    case 0xEF53:
        return "ext4";
    case 0x01021994:
        return "tmpfs, where syncs cost nothing";
    case 0x9123683E:
        return "btrfs";
    case 0x58465342:
        return "xfs";
    }
    return "another";
}

void print(const char* what, const Figures& f)
{
    std::printf("%-40s %8.3f ms median  %8.3f ms p90\n", what, f.median, f.p90);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int saves = args.size() > 1 ? std::max(10, args[1].toInt()) : 200;
    QTemporaryDir tmp(args.size() > 2 ? args[2] + QStringLiteral("/tollvane-save-bench-XXXXXX") : QString());
    if (!tmp.isValid()) {
        std::fputs("cannot create the vault folder\n", stderr);
        return 2;
    }
    const QString root = tmp.path();
    vaultcrypto::VaultCryptoSession::reset();
    vaultcrypto::VaultCryptoSession::setActiveRootProvider([root]() -> std::optional<QString> { return root; });
    struct statfs fs { };
    ::statfs(QFile::encodeName(root).constData(), &fs);
    std::printf("%d saves of a 4 KB note in %s (file system: %s)\n\n", saves, qPrintable(root),
        fileSystemName(static_cast<unsigned long>(fs.f_type)));

    const QString path = root + QStringLiteral("/Plan.md");
    const QByteArray text = "---\ntitle: Plan\n---\n\n" + QByteArray(4096, 'x') + "\n";
    const auto state = vaultcrypto::VaultLockState::plaintext();
    const auto replace = [&](const NoteFileSystem& fs) {
        return [&](int) { vaultcrypto::VaultFileIO::writeNoteData(text, path, state, fs); };
    };
    // Alternating rounds, so a change in the machine's load falls on both alike.
    Figures synced, unsynced;
    std::vector<double> s, u;
    for (int round = 0; round < 4; ++round) {
        const Figures a = timed(saves / 4, replace(NoteFileSystem::shared()));
        const Figures b = timed(saves / 4, replace(NoteFileSystem::forTemporaryFiles()));
        s.push_back(a.median);
        u.push_back(b.median);
        synced.p90 = std::max(synced.p90, a.p90);
        unsynced.p90 = std::max(unsynced.p90, b.p90);
    }
    std::sort(s.begin(), s.end());
    std::sort(u.begin(), u.end());
    synced.median = (s[1] + s[2]) / 2;
    unsynced.median = (u[1] + u[2]) / 2;
    print("replacing write, folder synced", synced);
    print("replacing write, folder not synced", unsynced);
    std::printf("%-40s %8.3f ms a save (%.0f%%)\n\n", "the folder sync costs", synced.median - unsynced.median,
        100.0 * (synced.median - unsynced.median) / std::max(1e-9, unsynced.median));

    print("edited note saved", timed(saves, [&](int i) {
        VaultWriter::writeEditedNote(
            QString::fromLatin1(text) + QString::number(i), path, QStringLiteral("note_edit_write_failed"));
    }));
    QDir().mkpath(root + QStringLiteral("/inbox"));
    print("new note created", timed(saves, [&](int i) {
        VaultNote note;
        note.title = QStringLiteral("Capture %1").arg(i);
        note.folder = QStringLiteral("inbox");
        note.body = QString::fromLatin1(text);
        VaultWriter::writeLocal(note, root, QStringLiteral("2025-03-04T16:05:09Z"), QString::number(i));
    }));
    return 0;
}
