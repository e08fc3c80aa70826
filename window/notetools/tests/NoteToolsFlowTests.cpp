#include "diagnostics/AnalyticsEvent.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "diagnostics/ErrorReporter.h"
#include "platform/settings/UserDefaults.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/notes/AttachmentPlan.h"
#include "vault/tests/VaultFixture.h"
#include "window/notetools/AttachmentDrops.h"
#include "window/notetools/NoteToolActions.h"
#include "window/notetools/views/NoteExportRunner.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

using namespace tollvane;
using test::waitFor;

namespace {

QString read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void overwrite(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The codes reported while a test runs.
class ReportedCodes {
public:
    ReportedCodes()
    {
        ErrorReporter::setCapture([this](const AnalyticsEvent& e) {
            std::lock_guard lock(m_mutex);
            m_codes.append(e.properties().value(QStringLiteral("code")));
        });
    }
    ~ReportedCodes() { ErrorReporter::setCapture({}); }
    QStringList codes() const
    {
        std::lock_guard lock(m_mutex);
        return m_codes;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_codes;
};

class NoteToolsFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* key : {"sidebarPinnedNotes", "customNotebooks", "noteExportDirectory", "sidebarExpandedFolders"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
        plan = vault.write("Plan.md", "---\ntitle: Plan\ntags: [work]\n---\nThe plan for the quarter\n");
        other = vault.write("Other.md", "---\ntitle: Other\n---\nSee [[Plan]]\n");
        meeting = vault.write("meetings/Standup.md", "---\ntitle: Standup\n---\nWe met.\n");
        empty = vault.write("meetings/Empty.md", "---\ntitle: Empty\n---\n\n");
        lib = std::make_unique<VaultBrowserModel>();
        lib->reload();
        ASSERT_TRUE(waitFor([&] { return lib->docs().size() == 4 && lib->reloadsInFlight() == 0; }));
    }
    void TearDown() override
    {
        lib.reset();
        VaultBrowserModel::waitForFileWork();
        vaultcrypto::VaultCryptoSession::setCurrent(lockState);
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
        qunsetenv("XDG_DATA_HOME");
    }

    // Opens the note and seeds the draft as the window does: the loaded body and its text as last seen.
    void open(const QString& path)
    {
        lib->setSelectedID(path);
        lib->loadBody();
        ASSERT_TRUE(waitFor([&] { return lib->noteBody().origin == path && !lib->bodyLoadPending(); }));
        draft = LiveDraft{};
        draft.seeded = true;
        draft.text = lib->noteBody().text;
        draft.origin = path;
        draft.editTitle = lib->selected()->title;
        draft.editTags = lib->selected()->tags;
        lastSeen = draft.text;
    }
    std::optional<VaultDoc> docAt(const QString& path) const
    {
        for (const VaultDoc& d : lib->docs())
            if (d.path == path)
                return d;
        return std::nullopt;
    }
    NoteToolActions actions() { return NoteToolActions(*lib, NoteDraftPort::over(*lib, draft, lastSeen)); }

    test::FixtureVault vault;
    vaultcrypto::VaultLockState lockState = vaultcrypto::VaultCryptoSession::current();
    QString plan, other, meeting, empty;
    std::unique_ptr<VaultBrowserModel> lib;
    LiveDraft draft;
    QString lastSeen;
};

} // namespace

// A move after a refused save used to move the file and lose the typed text; now the draft is written first and
// the note moves only once that write landed.
TEST_F(NoteToolsFlow, AMoveAfterARefusedSaveKeepsTheDraftAndTheNote)
{
    open(plan);
    draft.text = "The plan, edited";
    overwrite(plan, "---\ntitle: Plan\n---\nChanged by another program\n");
    auto tools = actions();
    std::optional<NoteToolActions::MoveOutcome> outcome;
    tools.moveSelectedNote("journal", [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, NoteToolActions::MoveOutcome::draftKept);
    EXPECT_TRUE(QFile::exists(plan));
    EXPECT_TRUE(read(plan).contains("Changed by another program")); // the outside change stands
    EXPECT_TRUE(draft.seeded);
    EXPECT_EQ(draft.text, "The plan, edited");
    EXPECT_FALSE(QDir(vault.path("journal")).exists());
}

TEST_F(NoteToolsFlow, AMoveWritesTheDraftFirstThenMoves)
{
    open(plan);
    draft.text = "The plan, edited before the move";
    auto tools = actions();
    ASSERT_TRUE(tools.hasMoveMenu(*lib->selected()));
    EXPECT_TRUE(tools.moveDestinations(*lib->selected()).contains("journal"));
    std::optional<NoteToolActions::MoveOutcome> outcome;
    tools.moveSelectedNote("journal", [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, NoteToolActions::MoveOutcome::moved);
    EXPECT_FALSE(QFile::exists(plan));
    const QString moved = vault.path("journal/Plan.md");
    ASSERT_TRUE(QFile::exists(moved));
    EXPECT_TRUE(read(moved).contains("The plan, edited before the move"));
    EXPECT_EQ(lib->selectedID(), moved);
}

TEST_F(NoteToolsFlow, NewFolderFromTheMoveSheet)
{
    open(plan);
    auto tools = actions();
    const QStringList top = tools.moveNewFolderTopLevel(tools.moveDestinations(*lib->selected()));
    EXPECT_TRUE(top.contains("meetings"));
    // An existing top-level folder typed in other case: moved into it as spelled, no new directory.
    const auto into = FolderCreateAndMove::plan("MEETINGS", top);
    ASSERT_EQ(into.kind, FolderCreateAndMove::Decision::Case::moveInto);
    std::optional<NoteToolActions::MoveOutcome> outcome;
    EXPECT_TRUE(tools.performCreateAndMove(into, [&](auto o) { outcome = o; }));
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, NoteToolActions::MoveOutcome::moved);
    EXPECT_TRUE(QFile::exists(vault.path("meetings/Plan.md")));
    EXPECT_FALSE(QDir(vault.path("MEETINGS")).exists() && QDir(vault.path("MEETINGS")).canonicalPath() != QDir(vault.path("meetings")).canonicalPath());

    // A new name makes the folder, records the notebook and moves the note there.
    ASSERT_TRUE(waitFor([&] { return lib->selectedID() == vault.path("meetings/Plan.md") && lib->reloadsInFlight() == 0; }));
    open(vault.path("meetings/Plan.md"));
    outcome.reset();
    const auto create = FolderCreateAndMove::plan("Garden", top);
    ASSERT_EQ(create.kind, FolderCreateAndMove::Decision::Case::create);
    EXPECT_TRUE(tools.performCreateAndMove(create, [&](auto o) { outcome = o; }));
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, NoteToolActions::MoveOutcome::moved);
    EXPECT_TRUE(QFile::exists(vault.path("Garden/Plan.md")));
    EXPECT_FALSE(tools.performCreateAndMove(FolderCreateAndMove::plan("", top)));

    // Without a vault root nothing is created and the sheet stays open.
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    EXPECT_FALSE(tools.performCreateAndMove(FolderCreateAndMove::plan("Orchard", top)));
    EXPECT_FALSE(QDir(vault.path("Orchard")).exists());
}

// A failed trash move used to drop the draft all the same; now the note and its draft stay until the file is in
// the trash.
TEST_F(NoteToolsFlow, ADeleteWhoseTrashMoveFailsKeepsTheDraft)
{
    // A home trash whose "files" is not a folder: the rename into it fails.
    const QString data = test::makeTempDir(QStringLiteral("data"));
    QDir().mkpath(data + "/Trash/info");
    overwrite(data + "/Trash/files", "not a folder");
    qputenv("XDG_DATA_HOME", data.toUtf8());

    open(plan);
    draft.text = "Unsaved words";
    NoteTabs tabs = NoteTabs{}.openInNew(plan);
    auto tools = actions();
    std::optional<NoteToolActions::DeleteResult> result;
    tools.deleteSelectedNote(tabs, [&](const auto& r) { result = r; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, NoteToolActions::DeleteOutcome::notTrashed);
    EXPECT_TRUE(QFile::exists(plan));
    EXPECT_TRUE(read(plan).contains("Unsaved words")); // written before the attempt
    EXPECT_TRUE(draft.seeded);
    EXPECT_EQ(result->tabs, tabs);
    EXPECT_FALSE(result->setTabDriven);

    // With a working trash the file goes there, the draft goes with it and the tabs forget the note.
    qputenv("XDG_DATA_HOME", test::makeTempDir(QStringLiteral("data2")).toUtf8());
    ASSERT_TRUE(waitFor([&] { return lib->reloadsInFlight() == 0; }));
    open(plan);
    draft.text = "Last words";
    result.reset();
    tools.deleteSelectedNote(tabs, [&](const auto& r) { result = r; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, NoteToolActions::DeleteOutcome::trashed);
    EXPECT_FALSE(QFile::exists(plan));
    EXPECT_FALSE(draft.seeded);
    EXPECT_FALSE(result->tabs.indexOfNote(plan));
    EXPECT_TRUE(result->setTabDriven); // the active tab showed the deleted note
    EXPECT_EQ(result->tabDrivenSelection, lib->selectedID());
    const QStringList trashed = QDir(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files").entryList(QDir::Files);
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_TRUE(read(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/" + trashed[0]).contains("Last words"));
}

TEST_F(NoteToolsFlow, ADeleteAfterARefusedSaveDeletesNothing)
{
    open(plan);
    draft.text = "Mine";
    overwrite(plan, "---\ntitle: Plan\n---\nTheirs\n");
    auto tools = actions();
    std::optional<NoteToolActions::DeleteResult> result;
    tools.deleteSelectedNote(NoteTabs{}, [&](const auto& r) { result = r; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, NoteToolActions::DeleteOutcome::draftKept);
    EXPECT_TRUE(read(plan).contains("Theirs"));
    EXPECT_TRUE(draft.seeded);
}

TEST_F(NoteToolsFlow, FolderAndRootDropsActOnlyOnKnownItems)
{
    vault.write("Projects/Alpha/Kickoff.md", "---\ntitle: Kickoff\n---\nx\n");
    vault.mkdir("Work/Inbox");
    vault.write("Work/Inbox/n.md", "---\ntitle: N\n---\nx\n");
    vault.write("Inbox/m.md", "---\ntitle: M\n---\nx\n");
    lib->reload();
    ASSERT_TRUE(waitFor([&] { return lib->docs().size() == 7 && lib->reloadsInFlight() == 0; }));
    auto tools = actions();
    QList<NoteToolActions::Refusal> refusals;
    const auto refused = [&](NoteToolActions::Refusal r) { refusals.append(r); };
    bool done = false;
    // An unknown note path from another application: nothing moves.
    tools.performFolderDrop("note-id:" + vault.path("../elsewhere.md"), QString("meetings"), refused, [&] { done = true; });
    EXPECT_TRUE(done);
    tools.performFolderDrop("plain text", QString("meetings"), refused);
    EXPECT_FALSE(tools.handleFolderRowDrop(nullptr, "meetings", refused));
    QMimeData noText;
    EXPECT_FALSE(tools.handleRootDrop(&noText, refused));
    // A note row onto a folder row moves it.
    done = false;
    tools.performFolderDrop("note-id:" + other, QString("meetings"), refused, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(QFile::exists(vault.path("meetings/Other.md")));
    // A nested folder whose name a top-level folder already has (other case): the collision refusal.
    ASSERT_TRUE(waitFor([&] { return lib->reloadsInFlight() == 0; }));
    done = false;
    tools.performRootDrop("folder-id:Work/inbox", refused, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals[0], NoteToolActions::Refusal::collision);
    EXPECT_TRUE(QDir(vault.path("Work/Inbox")).exists());

    // A nested folder dropped on the root moves to the top and stays expanded under its new identity.
    UserDefaults::standard().set(QStringLiteral("sidebarExpandedFolders"), QStringLiteral("[\"Projects/Alpha\"]"));
    done = false;
    tools.performRootDrop("folder-id:Projects/Alpha", refused, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(refusals.size(), 1);
    EXPECT_TRUE(QFile::exists(vault.path("Alpha/Kickoff.md")));
    const ExpandedFolderState state = ExpandedFolderState::load(UserDefaults::standard());
    EXPECT_TRUE(state.isExpanded("Alpha"));
    EXPECT_FALSE(state.isExpanded("Projects/Alpha"));
}

TEST_F(NoteToolsFlow, StatusFromTheRailWritesTheEditsFirst)
{
    open(plan);
    draft.text = "Edited before the status";
    auto tools = actions();
    std::optional<bool> written;
    tools.setNoteStatus(plan, QString("Doing"), [&](bool ok) { written = ok; });
    ASSERT_TRUE(waitFor([&] { return written.has_value(); }));
    EXPECT_TRUE(*written);
    const QString text = read(plan);
    EXPECT_TRUE(text.contains("Edited before the status"));
    EXPECT_TRUE(text.contains("status: Doing")) << text.toStdString();
}

// --- drops

class NoteDrops : public NoteToolsFlow {
protected:
    void SetUp() override
    {
        NoteToolsFlow::SetUp();
        outside = test::makeTempDir(QStringLiteral("outside"));
        img1 = outside + "/one.png";
        img2 = outside + "/two.png";
        overwrite(img1, "\x89PNG one");
        overwrite(img2, "\x89PNG two");
    }
    NoteDropHandler::Host host()
    {
        NoteDropHandler::Host h;
        h.draftHoldsNote = [this](const QString& p) { return draft.seeded && lib->selectedID() == p; };
        h.appendToDraft = [this](const QStringList& names, const std::optional<QString>& diskBody) {
            draft.text = AttachmentEmbed::appendedBody(draft.text, names);
            if (diskBody)
                lastSeen = *diskBody;
        };
        h.requestEditorEmbed = [this](const EmbedDropRequest& r) { requests.append(r); };
        h.reload = [this] { ++reloads; };
        h.composerShows = [this](const QUuid& s) { return s == composerSession; };
        h.insertIntoComposer = [this](const QStringList& names, qsizetype at) {
            composerText = AttachmentEmbed::insertedBody(composerText, names, at);
        };
        return h;
    }
    QString outside, img1, img2;
    QList<EmbedDropRequest> requests;
    int reloads = 0;
    QUuid composerSession = QUuid::createUuid();
    QString composerText = "Hello\n";
};

TEST_F(NoteDrops, ReaderDropAppendsEmbedsInOrderAndToTheSeededDraft)
{
    NoteDropHandler drops(host());
    const QList<QUrl> urls{QUrl::fromLocalFile(img1), QUrl::fromLocalFile(img2)};
    // A note not being edited: the file gets both embeds, in drop order, and the model reloads.
    EXPECT_TRUE(drops.handleReaderAttachmentDrop(urls, other));
    drops.waitForIdle();
    ASSERT_TRUE(waitFor([&] { return reloads == 1; }));
    EXPECT_TRUE(read(other).endsWith("See [[Plan]]\n\n![[one.png]]\n![[two.png]]\n")) << read(other).toStdString();
    EXPECT_EQ(read(vault.path("attachments/one.png")), "\x89PNG one");

    // The open note with a seeded draft: the file and the draft both end with the embed.
    open(plan);
    EXPECT_TRUE(drops.handleReaderAttachmentDrop({QUrl::fromLocalFile(img1)}, plan));
    drops.waitForIdle();
    ASSERT_TRUE(waitFor([&] { return reloads == 2; }));
    const QString embedLine = draft.text.trimmed().section(QLatin1Char('\n'), -1);
    EXPECT_TRUE(embedLine.startsWith("![[one") && embedLine != "![[one.png]]") << draft.text.toStdString(); // a free name
    EXPECT_TRUE(read(plan).endsWith(embedLine + "\n"));

    // Unsaved words typed before the drop are then saved, not taken for an outside change.
    draft.text.prepend("Typed first. ");
    std::optional<NoteSaveResultPolicy::Presentation> saved;
    NoteDraftPort::over(*lib, draft, lastSeen).saveDraft([&](auto p) { saved = p; });
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
    EXPECT_TRUE(saved->saved);
    EXPECT_TRUE(read(plan).contains("Typed first. "));
    EXPECT_TRUE(read(plan).endsWith(embedLine + "\n"));

    // Refusals: no URLs, no vault, a note outside the vault.
    EXPECT_FALSE(drops.handleReaderAttachmentDrop({}, plan));
    EXPECT_FALSE(drops.handleReaderAttachmentDrop(urls, outside + "/note.md"));
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    EXPECT_FALSE(drops.handleReaderAttachmentDrop(urls, plan));
}

TEST_F(NoteDrops, EditorDropRequestsEmbedsForTheOpenNoteAndWritesOtherNotes)
{
    NoteDropHandler drops(host());
    open(plan);
    const QString before = read(plan);
    const QList<QUrl> urls{QUrl::fromLocalFile(img1)};
    EXPECT_TRUE(drops.handleEditorAttachmentDrop(urls, plan, 5));
    drops.waitForIdle();
    EXPECT_TRUE(drops.handleEditorAttachmentDrop(urls, plan, 5));
    drops.waitForIdle();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].token, 1);
    EXPECT_EQ(requests[1].token, 2); // the same drop again is still a new request
    EXPECT_EQ(requests[0].offset, 5);
    EXPECT_EQ(read(plan), before); // the file is left to the autosave
    EXPECT_EQ(reloads, 0);

    // Another note than the open one: its file gets the embeds.
    EXPECT_TRUE(drops.handleEditorAttachmentDrop(urls, other, 0));
    drops.waitForIdle();
    ASSERT_TRUE(waitFor([&] { return reloads == 1; }));
    drops.waitForIdle();
    EXPECT_TRUE(read(other).contains("![[one"));
}

TEST_F(NoteDrops, ComposerDropsLandOnlyInTheirOwnSession)
{
    NoteDropHandler drops(host());
    EXPECT_TRUE(drops.handleNewNoteAttachmentDrop({QUrl::fromLocalFile(img1)}, composerSession, 6));
    drops.waitForIdle();
    EXPECT_EQ(composerText, "Hello\n\n![[one.png]]\n");
    const QUuid old = composerSession;
    composerSession = QUuid::createUuid(); // the composer started over meanwhile
    EXPECT_TRUE(drops.handleNewNoteAttachmentDrop({QUrl::fromLocalFile(img2)}, old, 0));
    drops.waitForIdle();
    EXPECT_EQ(composerText, "Hello\n\n![[one.png]]\n");
    EXPECT_TRUE(QFile::exists(vault.path("attachments/two.png"))); // written, just not referenced
}

TEST_F(NoteDrops, OnlyFilesUnderTheCapBecomeAttachments)
{
    NoteDropHandler drops(host());
    const QString big = outside + "/big.bin";
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(DroppedFileGate::attachmentCapBytes + 1));
    }
    const QList<QUrl> urls{QUrl::fromLocalFile(big), QUrl::fromLocalFile(outside), QUrl("https://example.com/x.png"),
        QUrl::fromLocalFile(img2)};
    EXPECT_TRUE(drops.handleReaderAttachmentDrop(urls, other));
    drops.waitForIdle();
    ASSERT_TRUE(waitFor([&] { return reloads == 1; }));
    EXPECT_EQ(QDir(vault.path("attachments")).entryList(QDir::Files), QStringList{"two.png"});
    EXPECT_FALSE(read(other).contains("big"));
}

TEST_F(NoteDrops, OpenedFileImportAsksOnceAndCancelLeavesTheVault)
{
    const QString md = outside + "/Opened.md";
    overwrite(md, "# Opened\n");
    auto h = host();
    int asked = 0;
    bool answer = false;
    NoteDropHandler* self = nullptr;
    std::optional<QString> openedID;
    h.confirmImport = [&](const QString& name) {
        ++asked;
        EXPECT_EQ(name, "Opened.md");
        self->confirmAndImport(QUrl::fromLocalFile(md)); // a second request while asking is dropped
        return answer;
    };
    h.openImported = [&](const QString& id) { openedID = id; };
    NoteDropHandler drops(h);
    self = &drops;
    drops.confirmAndImport(QUrl::fromLocalFile(md));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(drops.importInFlight());
    EXPECT_FALSE(QDir(vault.path("inbox")).exists());
    answer = true;
    drops.confirmAndImport(QUrl::fromLocalFile(md));
    EXPECT_TRUE(drops.importInFlight());
    drops.waitForIdle();
    ASSERT_TRUE(waitFor([&] { return openedID.has_value(); }));
    EXPECT_FALSE(drops.importInFlight());
    EXPECT_EQ(read(*openedID), "# Opened\n");
    EXPECT_EQ(asked, 2);
}

// --- export and share

TEST_F(NoteToolsFlow, ExportWritesMarkdownAndPdfAndReportsFailures)
{
    ReportedCodes reported;
    NoteExportRunner runner({});
    const QString out = test::makeTempDir(QStringLiteral("exports"));
    std::optional<NoteExportRunner::ExportOutcome> outcome;
    runner.writeExport(*docAt(plan), NoteExport::Format::markdown, out + "/Plan.md", [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, NoteExportRunner::ExportOutcome::written);
    EXPECT_EQ(read(out + "/Plan.md"), read(plan)); // frontmatter and all
    EXPECT_EQ(Prefs::noteExportDirectory(), out);

    outcome.reset();
    runner.writeExport(*docAt(plan), NoteExport::Format::pdf, out + "/Plan.pdf", [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 15000));
    EXPECT_EQ(*outcome, NoteExportRunner::ExportOutcome::written);
    QFile pdf(out + "/Plan.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");

    // A note that cannot be read writes nothing and reports.
    outcome.reset();
    VaultDoc gone = *docAt(plan);
    gone.path = vault.path("Gone.md");
    runner.writeExport(gone, NoteExport::Format::markdown, out + "/Gone.md", [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, NoteExportRunner::ExportOutcome::readFailed);
    EXPECT_FALSE(QFile::exists(out + "/Gone.md"));
    EXPECT_TRUE(reported.codes().contains("note_export_read_failed"));
    outcome.reset();
    runner.writeExport(*docAt(plan), NoteExport::Format::markdown, out + "/no/such/dir/Plan.md", [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, NoteExportRunner::ExportOutcome::writeFailed);
    EXPECT_TRUE(reported.codes().contains("note_export_write_failed"));
}

// A sealed note while the vault is locked: nothing is written, the read failure is reported; unlocked, the
// Markdown export is the note in plain text.
TEST_F(NoteToolsFlow, ASealedNoteExportsOnlyWhileUnlocked)
{
    ReportedCodes reported;
    const QString sealed = vault.seal("Secret.md", "---\ntitle: Secret\n---\nhidden words\n", test::testKey());
    VaultDoc doc = *docAt(plan);
    doc.path = vault.path("Secret.md");
    doc.title = "Secret";
    const QString out = test::makeTempDir(QStringLiteral("exports"));
    NoteExportRunner runner({});
    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked());
    std::optional<NoteExportRunner::ExportOutcome> outcome;
    runner.writeExport(doc, NoteExport::Format::markdown, out + "/Secret.md", [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, NoteExportRunner::ExportOutcome::readFailed);
    EXPECT_FALSE(QFile::exists(out + "/Secret.md"));
    EXPECT_TRUE(reported.codes().contains("note_export_read_failed"));
    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::unlocked(test::testKey()));
    outcome.reset();
    runner.writeExport(doc, NoteExport::Format::markdown, out + "/Secret.md", [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, NoteExportRunner::ExportOutcome::written);
    EXPECT_TRUE(read(out + "/Secret.md").contains("hidden words"));
    EXPECT_TRUE(QFile::exists(sealed));
}

TEST_F(NoteToolsFlow, ExportWritesTheDirtyDraftFirstWithItsLastSeenBody)
{
    open(plan);
    draft.text = "Edited before the export";
    const QString out = test::makeTempDir(QStringLiteral("exports"));
    NoteExportRunner runner({.chooseExportFile = [&](const QString& name, auto, auto) {
        return std::optional<QString>(out + "/" + name);
    }});
    std::optional<std::optional<NoteExportRunner::ExportOutcome>> result;
    runner.exportNote(*docAt(plan), NoteExport::Format::markdown, NoteDraftPort::over(*lib, draft, lastSeen), plan,
        [&](auto o) { result = o; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, NoteExportRunner::ExportOutcome::written);
    EXPECT_TRUE(read(out + "/Plan.md").contains("Edited before the export"));
    EXPECT_EQ(lastSeen, "Edited before the export");

    // An outside change meanwhile: the save refuses, and the export takes the file as it is on disk.
    draft.text = "Mine again";
    overwrite(plan, "---\ntitle: Plan\n---\nTheirs\n");
    result.reset();
    runner.exportNote(*docAt(plan), NoteExport::Format::markdown, NoteDraftPort::over(*lib, draft, lastSeen), plan,
        [&](auto o) { result = o; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(read(out + "/Plan.md").contains("Theirs"));
    EXPECT_TRUE(read(plan).contains("Theirs"));
}

TEST_F(NoteToolsFlow, TheExportPanelProposesANameAndAStartFolder)
{
    EXPECT_EQ(NoteExportRunner::proposedName("a: b/c", NoteExport::Format::pdf), "a- b-c.pdf");
    EXPECT_EQ(NoteExportRunner::proposedName("  ", NoteExport::Format::markdown), "Untitled.md");
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QDir().mkpath(downloads);
    const QString stored = test::makeTempDir(QStringLiteral("stored"));
    Prefs::setNoteExportDirectory(stored);
    EXPECT_EQ(NoteExportRunner::startFolder(), stored);
    QDir(stored).removeRecursively(); // a stored folder that was deleted: Downloads
    EXPECT_EQ(NoteExportRunner::startFolder(), downloads);

    QString proposed;
    std::optional<QString> start;
    NoteExportRunner cancelled({.chooseExportFile = [&](const QString& name, const std::optional<QString>& from, auto) {
        proposed = name;
        start = from;
        return std::optional<QString>();
    }});
    std::optional<std::optional<NoteExportRunner::ExportOutcome>> result;
    cancelled.presentExportPanel(*docAt(plan), NoteExport::Format::markdown, [&](auto o) { result = o; });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value()); // Cancel writes nothing
    EXPECT_EQ(proposed, "Plan.md");
    EXPECT_EQ(start, downloads);
}

// Share staging used to leave decrypted copies behind; now each copy sits in a private folder that goes with
// the runner, and at most a few are kept meanwhile.
TEST_F(NoteToolsFlow, ShareStagesAPrivateCopyThatIsRemovedAfterUse)
{
    QStringList launched;
    std::optional<ShareNote::Reason> blocked;
    auto runner = std::make_unique<NoteExportRunner>(NoteExportRunner::Hooks{
        .shareBlocked = [&](ShareNote::Reason r) { blocked = r; },
        .launch = [&](const QString& p) { return launched.append(p), true; }});
    std::optional<NoteExportRunner::ShareOutcome> outcome;
    runner->shareNote(*docAt(empty), ShareNote::Format::markdown, [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, NoteExportRunner::ShareOutcome::blocked);
    EXPECT_EQ(blocked, ShareNote::Reason::emptyNote);
    EXPECT_TRUE(runner->stagingFolders().isEmpty());

    outcome.reset();
    runner->shareNote(*docAt(meeting), ShareNote::Format::pdf, [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 15000));
    EXPECT_EQ(*outcome, NoteExportRunner::ShareOutcome::opened);
    ASSERT_EQ(launched.size(), 1);
    EXPECT_TRUE(launched[0].endsWith("/Standup.pdf"));
    const QString folder = QFileInfo(launched[0]).absolutePath();
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFile::permissions(folder) & others); // 0700
    EXPECT_TRUE(QFile::permissions(folder) & QFileDevice::ExeOwner);
    EXPECT_FALSE(QFile::permissions(launched[0]) & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    for (int i = 0; i < NoteExportRunner::keptStagings + 1; ++i) {
        outcome.reset();
        runner->shareNote(*docAt(meeting), ShareNote::Format::markdown, [&](auto o) { outcome = o; });
        ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    }
    EXPECT_FALSE(QDir(folder).exists()); // the oldest copy went
    EXPECT_EQ(runner->stagingFolders().size(), NoteExportRunner::keptStagings);
    const QStringList kept = runner->stagingFolders();
    runner.reset();
    for (const QString& k : kept)
        EXPECT_FALSE(QDir(k).exists());
}

// The shared web page showed no picture of the note; it now carries each one as data, read only from the vault:
// a link that leads out of it, a path that climbs out of it and a file that is no picture are named instead.
TEST_F(NoteToolsFlow, SharedWebPageCarriesTheVaultsImagesAndNothingFromOutside)
{
    QByteArray png;
    {
        QImage dot(3, 2, QImage::Format_RGB32);
        dot.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(dot.save(&buffer, "PNG"));
    }
    vault.write("attachments/dot.png", png);
    vault.write("Projects/beside.png", png);
    vault.write("attachments/notes.png", "not a picture at all");
    const QString outsideDir = test::makeTempDir(QStringLiteral("outside"));
    const QString outside = outsideDir + QStringLiteral("/secret.png");
    QFile secret(outside);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write(png + "outside-the-vault");
    secret.close();
    ASSERT_TRUE(QFile::link(outside, vault.path("attachments/linked.png")));
    const QString note = vault.write("Projects/Garden.md",
        "---\ntitle: Garden\n---\n"
        "![Dot](../attachments/dot.png)\n\n![[beside.png]]\n\n![[dot.png|200]]\n\n"
        "![Linked](../attachments/linked.png)\n\n![Up](../../secret.png)\n\n![Fake](../attachments/notes.png)\n\n"
        "![Abs](" + outside.toUtf8() + ")\n");
    lib->reload();
    ASSERT_TRUE(waitFor([&] { return docAt(note).has_value() && lib->reloadsInFlight() == 0; }));

    QStringList launched;
    NoteExportRunner runner(NoteExportRunner::Hooks {.launch = [&](const QString& p) { return launched.append(p), true; }});
    std::optional<NoteExportRunner::ShareOutcome> outcome;
    runner.shareNote(*docAt(note), ShareNote::Format::webPage, [&](auto o) { outcome = o; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_EQ(*outcome, NoteExportRunner::ShareOutcome::opened);
    ASSERT_EQ(launched.size(), 1);
    const QString page = read(launched[0]);

    const QString carried = QStringLiteral("<img src=\"data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    EXPECT_EQ(page.count(carried), 3) << qPrintable(page.right(1200));
    for (const char* named : {"Image: ../attachments/linked.png", "Image: ../../secret.png",
             "Image: ../attachments/notes.png"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(named))) << named;
    EXPECT_TRUE(page.contains(QStringLiteral("Image: ") + outside));
    EXPECT_EQ(page.count(QStringLiteral("<img ")), 3);
    EXPECT_FALSE(page.contains(QString::fromLatin1((png + "outside-the-vault").toBase64())));
}
