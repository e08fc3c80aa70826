#include "window/notepage/NoteDraftSession.h"
#include "meetings/attribution/MeetingTranscriptSplit.h"

#include "platform/paths/AppNoteFiles.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultText.h"
#include "vault/browser/BrowserLibrary.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/browser/VaultBrowserSupport.h"
#include "vault/notes/RecoverySeal.h"
#include "window/notechrome/NotePopOut.h"
#include "window/notechrome/NoteTabs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace tollvane {

NoteDraftSession::NoteDraftSession(VaultBrowserModel& lib, NotePageClock& clock, QString recoveryDir,
    std::function<std::optional<QString>()> vaultRoot, QObject* parent)
    : QObject(parent)
    , m_lib(lib)
    , m_recoveryDir(std::move(recoveryDir))
    , m_vaultRoot(std::move(vaultRoot))
{
    m_autosave = std::make_unique<LiveDraftAutosave>(clock,
        LiveDraftAutosave::Hooks {[this] { return writeDecision() == LiveDraftGate::WriteDecision::write; },
            [this] { m_saveRefusal.reset(); }, [this] { emit savePlanned(); },
            [this] {
                if (writeDecision() != LiveDraftGate::WriteDecision::write || !m_lib.selected())
                    return;
                emit autosaveStarting(m_draft.text);
                save(SaveKind::autosave);
            }});
    m_notices = std::make_unique<AutoSaveNoticeList>(clock);
    m_unsaved = std::make_unique<UnsavedDraftStore>(m_recoveryDir, RecoverySeal::writePrivately, RecoverySeal::open);
    m_unsaved->load();
    m_openDraftToken = OpenNoteDrafts::install(
        [this](const QString& path, const OpenNoteDrafts::Write& write) { return writeThrough(path, write); });
}

NoteDraftSession::~NoteDraftSession()
{
    OpenNoteDrafts::uninstall(m_openDraftToken);
}

QString NoteDraftSession::defaultRecoveryDir()
{
    return AppNoteFiles::path(AppNoteFiles::liveDraftFolder);
}

std::optional<LiveDraftGate::Note> NoteDraftSession::selectedNote() const
{
    const auto doc = m_lib.selected();
    if (!doc)
        return std::nullopt;
    return LiveDraftGate::Note {doc->path, doc->title, doc->tags, m_lastSeenBody};
}

bool NoteDraftSession::mainWindowEditable() const
{
    const auto doc = m_lib.selected();
    const auto root = m_vaultRoot();
    if (!doc || !root)
        return true;
    const auto relative = BrowserLibrary::relativePath(doc->path, *root);
    return !relative || !NotePopOutRegistry::shared().contains(*relative);
}

LiveDraftGate::WriteDecision NoteDraftSession::writeDecision() const
{
    return LiveDraftGate::decide(m_draft, selectedNote(), mainWindowEditable());
}

void NoteDraftSession::seedText(const QString& body)
{
    const MeetingTranscriptSplit::Parts parts = MeetingTranscriptSplit::split(body);
    m_draft.text = parts.notes;
    m_draft.transcriptTail = parts.tail;
}

NoteDraftSession::Seeding NoteDraftSession::seed()
{
    const auto doc = m_lib.selected();
    if (m_draft.seeded || !doc || m_lib.bodyLoadPending())
        return {};
    const NoteBody& body = m_lib.noteBody();
    if (m_lib.noteBodyUnreadable()
        || NoteSaveGuard::decideOrigin(body.origin, doc->path) != NoteSaveGuard::OriginDecision::allowed)
        return {};
    // A meeting note's transcript is set apart: the editor holds the notes, every save joins the tail back.
    seedText(body.text);
    m_draft.seeded = true;
    m_draft.origin = body.origin;
    m_draft.editTitle = doc->title;
    m_draft.editTags = doc->tags;
    m_lastSeenBody = body.text;
    m_saveRefusal.reset();
    bool retry = false;
    if (m_pendingRestore && NoteTabs::sameNote(m_pendingRestore->notePath, doc->path)) {
        seedText(m_pendingRestore->body);
        m_pendingRestore.reset();
    } else if (const auto kept = m_unsaved->find(doc->path)) {
        // A draft whose save was refused comes back, and so does the refusal; the save is tried again.
        seedText(kept->body);
        m_draft.editTitle = kept->title;
        m_draft.editTags = kept->tags;
        if (kept->baseBody)
            m_lastSeenBody = *kept->baseBody;
        m_notices->present(AutoSaveRefusalNotice::Notice {doc->title, kept->refusal});
        retry = true;
    }
    return {true, retry};
}

void NoteDraftSession::reset()
{
    m_autosave->cancel();
    m_saveRefusal.reset();
    m_draft = LiveDraft {};
    m_lastSeenBody.clear();
}

bool NoteDraftSession::edited(const QString& text)
{
    if (!m_draft.seeded)
        return false;
    m_draft.text = text;
    m_autosave->schedule();
    return true;
}

void NoteDraftSession::setEditTitle(const QString& title)
{
    if (!m_draft.seeded || m_draft.editTitle == title)
        return;
    m_draft.editTitle = title;
    m_autosave->schedule();
}

void NoteDraftSession::setEditTags(const QStringList& tags)
{
    if (!m_draft.seeded || m_draft.editTags == tags)
        return;
    m_draft.editTags = tags;
    m_autosave->schedule();
}

void NoteDraftSession::replace(const QString& text)
{
    m_draft.text = text;
    emit draftReplaced(text);
}

bool NoteDraftSession::bodyChanged()
{
    const auto doc = m_lib.selected();
    const NoteBody& body = m_lib.noteBody();
    if (m_draft.seeded && doc && body.origin == doc->path && body.text != m_lastSeenBody
        && m_draft.composedBody() == m_lastSeenBody && !m_lib.noteBodyUnreadable()) {
        // A clean draft follows the file; a dirty one is kept and its next save is refused, not lost.
        m_draft.seeded = false;
    }
    if (m_draft.seeded && doc && !mainWindowEditable() && !m_lib.noteBodyUnreadable()
        && NoteSaveGuard::decideOrigin(body.origin, doc->path) == NoteSaveGuard::OriginDecision::allowed) {
        // Popped out: this window mirrors every body the model loads, read-only.
        m_draft.origin = body.origin;
        m_lastSeenBody = body.text;
        const MeetingTranscriptSplit::Parts parts = MeetingTranscriptSplit::split(body.text);
        m_draft.transcriptTail = parts.tail;
        replace(parts.notes);
        return true;
    }
    return false;
}

void NoteDraftSession::save(SaveKind kind, SaveDone done)
{
    const auto doc = m_lib.selected();
    const QString body = m_draft.composedBody();
    const QString title = m_draft.editTitle;
    const QStringList tags = m_draft.editTags;
    const auto destination = m_lib.selectedID();
    const QString storedTitle = doc ? doc->title : title; // the notice names the note as it is stored
    // Every save compares the disk with the body last seen there: an outside change is never overwritten. Saves
    // land in the order made, so one made while an earlier one is on its way finds that one's text on disk.
    const QString seen
        = m_savesInFlight.isEmpty() ? m_lastSeenBody : VaultText::trimWhite(m_savesInFlight.last()).toString();
    const std::optional<QString> base = seen;
    m_savesInFlight.append(body);
    const int writesNow = m_writesNow;
    m_lib.saveEdit(body, title, tags, m_draft.origin, seen,
        [self = QPointer<NoteDraftSession>(this), kind, body, title, tags, destination, storedTitle, base, done,
            writesNow](NoteSaveResultPolicy::Presentation result) {
            if (!self)
                return;
            self->m_savesInFlight.removeOne(body);
            if (result.saved && self->m_lib.selectedID() == destination && self->m_writesNow == writesNow)
                self->m_lastSeenBody = self->m_lib.externalEditBaseline().lastSeenBody.value_or(body);
            if (result.saved && destination)
                self->m_unsaved->release(*destination);
            if (result.saved) {
                // An earlier refusal of this note (a kept draft's, brought back at reopening) is stale now.
                self->m_notices->clearNote(storedTitle);
                self->m_notices->clearNote(title);
            }
            if (self->m_lib.selectedID() == destination && kind == SaveKind::autosave)
                self->m_saveRefusal = result.refusal;
            std::optional<QString> keptAs;
            if (result.refusal && destination) {
                const bool conflict = *result.refusal == NoteSaveResultPolicy::Refusal::externalConflict;
                const auto root = self->m_vaultRoot();
                if (conflict && kind == SaveKind::leaving && root) {
                    // Neither text is lost: the draft becomes a note of its own beside the changed one.
                    keptAs = self->keepBesideOnce(body, title, tags, *destination);
                    if (keptAs)
                        self->m_unsaved->release(*destination);
                    else
                        self->m_unsaved->keep({*destination, title, tags, body, *result.refusal, base});
                    self->m_lib.reload();
                } else {
                    // Kept until a save of the note succeeds; reopening the note brings it back.
                    self->m_unsaved->keep({*destination, title, tags, body, *result.refusal, base});
                }
            }
            self->m_notices->present(result.refusal
                    ? std::optional(AutoSaveRefusalNotice::Notice {storedTitle, *result.refusal, keptAs,
                        keptAs ? std::optional(LiveDraftFlush::keptTitle(title, *destination)) : std::nullopt})
                    : std::nullopt);
            if (done)
                done(result);
        });
}

bool NoteDraftSession::flushLeaving(SaveDone done)
{
    if (writeDecision() != LiveDraftGate::WriteDecision::write)
        return false;
    m_autosave->cancel();
    save(SaveKind::leaving, std::move(done));
    return true;
}

void NoteDraftSession::flushOnTerminate()
{
    if (writeDecision() != LiveDraftGate::WriteDecision::write)
        return;
    m_autosave->cancel();
    const auto doc = m_lib.selected();
    const QString body = m_draft.composedBody();
    // Synchronous, against the last-seen body: an outside change gets a copy of the draft beside it, never an
    // overwrite.
    const QString seen = doc ? lastSeenForWriteNow(doc->path) : m_lastSeenBody;
    const auto result = writeNowOrKeep(body, doc ? std::optional<QString>(doc->path) : std::nullopt, seen);
    if (result.outcome == NoteEditWrite::Outcome::written) {
        ++m_writesNow;
        m_lastSeenBody = VaultText::trimWhite(body).toString(); // as stored
        if (doc)
            m_unsaved->release(doc->path);
        return;
    }
    if (result.keptBeside) {
        if (doc)
            m_unsaved->release(doc->path);
        return;
    }
    // Refused: the draft is kept for the next launch, sealed when the vault is encrypted.
    if (doc)
        LiveDraftRecovery::write(
            m_recoveryDir, {doc->path, m_draft.editTitle, m_draft.editTags, body}, RecoverySeal::writePrivately);
}

void NoteDraftSession::flushBeforeFileChange(const QString& notePath)
{
    if (m_lib.selectedID() != notePath || writeDecision() != LiveDraftGate::WriteDecision::write)
        return;
    m_autosave->cancel();
    const QString body = m_draft.composedBody();
    const auto result = writeNowOrKeep(body, notePath, lastSeenForWriteNow(notePath));
    if (result.outcome == NoteEditWrite::Outcome::written) {
        ++m_writesNow;
        m_lastSeenBody = VaultText::trimWhite(body).toString(); // as stored
    }
}

bool NoteDraftSession::writeThrough(const QString& path, const OpenNoteDrafts::Write& write)
{
    const auto doc = m_lib.selected();
    if (!m_draft.seeded || !doc || !NoteTabs::sameNote(doc->path, path) || !mainWindowEditable())
        return false;
    flushBeforeFileChange(doc->path);
    const bool clean = VaultText::trimWhite(m_draft.composedBody()) == m_lastSeenBody;
    const std::optional<QString> before = clean ? readNoteText(doc->path) : std::nullopt;
    const std::optional<QString> written = write();
    // A draft whose typing could not be written (the note changed outside) stays as it is, kept beside the note.
    if (!written || !before)
        return true;
    m_autosave->cancel();
    const QString body = VaultLibrary::body(*written);
    m_lastSeenBody = body;
    const QStringList tagsBefore = VaultLibrary::parseFrontmatter(*before).tags;
    const QStringList tagsAfter = VaultLibrary::parseFrontmatter(*written).tags;
    if (tagsBefore != tagsAfter)
        m_draft.editTags = tagsAfter;
    const MeetingTranscriptSplit::Parts parts = MeetingTranscriptSplit::split(body);
    m_draft.transcriptTail = parts.tail;
    replace(parts.notes);
    return true;
}

LiveDraftFlush::Result NoteDraftSession::writeNowOrKeep(
    const QString& body, const std::optional<QString>& destination, const QString& seen)
{
    LiveDraftFlush::Result result;
    result.outcome = NoteEditWrite::write(
        body, m_draft.editTitle, m_draft.editTags, m_draft.origin, destination, m_vaultRoot(), seen);
    if (result.outcome == NoteEditWrite::Outcome::externalConflict && destination)
        result.keptBeside = keepBesideOnce(body, m_draft.editTitle, m_draft.editTags, *destination);
    return result;
}

bool NoteDraftSession::keptAlready(const QString& destination, const QString& body) const
{
    const auto it = m_kept.constFind(destination);
    return it != m_kept.constEnd() && it->body == body && QFileInfo::exists(it->path);
}

void NoteDraftSession::noteKept(const QString& destination, const QString& body, const std::optional<QString>& keptAs)
{
    if (keptAs)
        m_kept.insert(destination, {body, *keptAs});
}

std::optional<QString> NoteDraftSession::keepBesideOnce(
    const QString& body, const QString& title, const QStringList& tags, const QString& destination)
{
    if (keptAlready(destination, body))
        return m_kept.value(destination).path;
    const auto root = m_vaultRoot();
    if (!root)
        return std::nullopt;
    const std::optional<QString> keptAs = LiveDraftFlush::keepBeside(body, title, tags, destination, *root);
    noteKept(destination, body, keptAs);
    return keptAs;
}

QString NoteDraftSession::lastSeenForWriteNow(const QString& notePath)
{
    if (m_savesInFlight.isEmpty())
        return m_lastSeenBody;
    VaultBrowserModel::waitForFileWork();
    if (const auto text = readNoteText(notePath)) {
        // Compared as the save writes it: the stored body is trimmed.
        const QString disk = VaultLibrary::body(*text);
        for (const QString& sent : std::as_const(m_savesInFlight))
            if (VaultText::trimWhite(sent) == disk)
                return disk;
    }
    return m_lastSeenBody;
}

bool NoteDraftSession::reconcileAfterCheckboxToggle(const QString& path, const QString& toggledLine)
{
    const bool dirty = LiveDraftGate::isDirty(m_draft, selectedNote());
    const auto result = LiveDraftReconcile::afterCheckboxToggle(m_draft, dirty, path, toggledLine);
    switch (result.kind) {
    case LiveDraftReconcile::Kind::unchanged:
        return false;
    case LiveDraftReconcile::Kind::draftUpdated:
        replace(result.text);
        return false;
    case LiveDraftReconcile::Kind::reloadFromModel:
        m_draft.seeded = false;
        return true;
    }
    return false;
}

bool NoteDraftSession::takeOfferedRecovery()
{
    m_offeredRecovery = LiveDraftRecovery::take(m_recoveryDir, RecoverySeal::open);
    if (!m_offeredRecovery)
        return false;
    // Kept on disk until the user decides.
    LiveDraftRecovery::write(m_recoveryDir, *m_offeredRecovery, RecoverySeal::writePrivately);
    return true;
}

std::optional<LiveDraftRecovery::Record> NoteDraftSession::restoreRecovery()
{
    if (!m_offeredRecovery)
        return std::nullopt;
    const auto record = *m_offeredRecovery;
    discardRecovery();
    m_pendingRestore = record;
    return record;
}

void NoteDraftSession::discardRecovery()
{
    m_offeredRecovery.reset();
    QFile::remove(QDir(m_recoveryDir).filePath(QString::fromLatin1(LiveDraftRecovery::fileName)));
}

} // namespace tollvane
