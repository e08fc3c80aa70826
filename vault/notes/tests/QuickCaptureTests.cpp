// Quick capture files a dictated text into the vault through the writer's public calls, in the order the filing
// flows use: the note, the day's entry, the project hub, the home note.
#include "vault/notes/tests/NotesFixture.h"

#include "diagnostics/MarrowbeckDateFormat.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "vault/OwnWriteLedger.h"
#include "vault/VaultNote.h"
#include "vault/VaultScan.h"
#include "vault/notes/VaultWriter.h"

#include <QTimeZone>

using namespace tollvane;
using namespace tollvane::test;

namespace {

std::optional<QString> fileCapture(const QString& root, const QString& text, const QDateTime& now, bool parsed)
{
    std::optional<VaultNote> note;
    if (parsed) {
        note = VaultWriter::parseNoteJSON("{\"title\":\"Call the bank\",\"folder\":\"dictations\",\"tags\":"
                                          "[\"money\"],\"summary\":\"Ask about fees\",\"project\":\"Finances\"}",
            text, VaultWriter::dictationFolders());
    } else {
        VaultNote plain;
        plain.title = "Quick note";
        plain.folder = "dictations";
        plain.body = text;
        note = plain;
    }
    const auto path = VaultWriter::writeLocal(
        *note, root, now.toString(Qt::ISODate), MarrowbeckDateFormat::compact(now), QString("dictation"));
    if (!path)
        return std::nullopt;
    VaultWriter::appendToDailyNote(root, MarrowbeckDateFormat::day(now), MarrowbeckDateFormat::clock(now),
        vaultcrypto::VaultNoteFile::stem(*path), note->summary);
    if (!note->project.isEmpty())
        VaultWriter::ensureProjectNote(root, note->project, now.toString(Qt::ISODate));
    VaultWriter::ensureHomeNote(root);
    return path;
}

} // namespace

TEST(QuickCapture, AFiledTextScansBackWithItsDayEntryHubAndHome)
{
    NotesVault vault;
    ReportLog reports;
    const QDateTime now(QDate(2025, 3, 4), QTime(9, 15, 30), QTimeZone::systemTimeZone());
    const auto path = fileCapture(vault.root, "Call the bank about the fees.", now, true);
    ASSERT_TRUE(path);
    EXPECT_TRUE(OwnWriteLedger::shared().isEcho(*path));
    const auto docs = VaultLibrary::scan(vault.root, {}, vaultcrypto::VaultLockState::plaintext());
    QStringList titles;
    for (const VaultDoc& d : docs)
        titles << d.title;
    titles.sort();
    EXPECT_EQ(titles, (QStringList {"2025-03-04", "Call the bank", "Finances", "Home"}));
    EXPECT_TRUE(vault.text("journal/2025-03-04.md").endsWith("- 09:15 [[Call the bank]]: Ask about fees\n"));
    EXPECT_TRUE(reports.codes().isEmpty());

    // A second capture of the same title a moment later files beside the first.
    const auto again = fileCapture(vault.root, "Second thought.", now, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(QFileInfo(*again).fileName(), "Call the bank 091530.md");
    EXPECT_TRUE(vault.text("journal/2025-03-04.md").endsWith("- 09:15 [[Call the bank 091530]]: Ask about fees\n"));
}

TEST(QuickCapture, AnEncryptedVaultKeepsEveryFiledFileSealed)
{
    NotesVault vault;
    vault.unlock();
    ASSERT_TRUE(fileCapture(vault.root, "secret words", QDateTime::currentDateTime(), false));
    for (const QString& file : vault.files()) {
        EXPECT_TRUE(file.endsWith(".mdlock")) << qPrintable(file);
        EXPECT_TRUE(vault.isSealedFile(file)) << qPrintable(file);
    }
    const auto docs = VaultLibrary::scan(vault.root, {}, vaultcrypto::VaultLockState::unlocked(vaultKey()));
    EXPECT_EQ(docs.size(), 3);
}
