#include "window/composer/NewNoteComposerSession.h"

#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/MarrowbeckLog.h"
#include "dictation/filing/FilingContext.h"
#include "dictation/filing/InstantNote.h"
#include "dictation/filing/VaultFiling.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/paths/AppNoteFiles.h"
#include "platform/settings/UserDefaults.h"
#include "vault/VaultLocation.h"
#include "vault/VaultText.h"
#include "vault/notes/NoteEditPlan.h"
#include "window/notechrome/TagInput.h"

#include <future>

namespace tollvane {

NewNoteComposerSession::NewNoteComposerSession(QObject* parent)
    : QObject(parent)
    , m_save(&NewNoteComposerSession::standardSave)
{
    m_draftDir = AppNoteFiles::newNoteDraftDir(FilingContext::currentVaultRoot());
}

NewNoteComposerSession::~NewNoteComposerSession()
{
    *m_alive = false;
}

std::optional<QString> NewNoteComposerSession::standardSave(
    const QString& text, const QString& title, const NewNoteDestination& destination)
{
    if (destination.kind == NewNoteDestination::Case::folder)
        return InstantNote::archive(text, destination.folderName, title);
    auto promise = std::make_shared<std::promise<std::optional<QString>>>();
    std::future<std::optional<QString>> result = promise->get_future();
    VaultFiling::Request request;
    request.text = text;
    request.userTitle = title;
    request.isDictation = false;
    VaultFiling::archiveToVault(request, [promise](std::optional<QString> url) { promise->set_value(url); });
    return result.get();
}

vaultcrypto::VaultLockState NewNoteComposerSession::lockState() const
{
    return m_lockState ? m_lockState() : vaultcrypto::VaultCryptoSession::current();
}

void NewNoteComposerSession::log(const QString& line) const
{
    if (m_hooks.log)
        m_hooks.log(line);
    else
        MarrowbeckLog::write(line);
}

void NewNoteComposerSession::writeDraft(const NewNoteDraft& draft) const
{
    draftStore().save(draft, lockState());
}

NewNoteDraft NewNoteComposerSession::currentDraft() const
{
    NewNoteDraft d;
    d.sessionID = m_sessionID;
    d.body = m_text;
    d.tags = m_tags;
    d.pendingTagText = m_tagText;
    d.destination = m_destination;
    if (!m_title.isEmpty())
        d.title = m_title;
    return d;
}

void NewNoteComposerSession::open(const Nav& priorNav, const std::optional<NewNoteDestination>& presetDestination,
    const std::optional<QString>& presetTitle)
{
    m_priorNav = priorNav;
    // While a save runs, the kept draft holds the words on their way into the vault: offered again, they would be
    // filed twice. Untouched since Save, the composer starts a new note (a failed save brings them back); text typed
    // during the save is kept as the draft and offered again.
    bool leavesFiling = false;
    if (m_saving) {
        const NewNoteDraft latest = currentDraft();
        leavesFiling = !NewNoteSaveCancelFlow::contentDiffers(m_savingDraft, latest);
        if (!leavesFiling && latest.isWorthPersisting())
            writeDraft(latest);
    }
    m_draftDir = m_fixedDraftDir.value_or(AppNoteFiles::newNoteDraftDir(FilingContext::currentVaultRoot()));
    std::optional<NewNoteDraft> kept = draftStore().load(lockState());
    if (leavesFiling && kept && kept->sessionID == m_savingDraft.sessionID)
        kept.reset();
    if (kept) {
        m_text = kept->body;
        m_title = kept->title.value_or(QString());
        m_destination = presetDestination.value_or(kept->destination);
        m_tags = kept->tags;
        m_tagText = kept->pendingTagText;
        m_sessionID = kept->sessionID;
    } else {
        m_text.clear();
        m_title.clear();
        m_destination = presetDestination.value_or(NewNoteDestination::automatic());
        m_sessionID = QUuid::createUuid();
        m_tags.clear();
        m_tagText.clear();
    }
    if (presetTitle)
        m_title = *presetTitle;
    m_banner.reset();
    m_landed.reset();
    m_saving = false;
    // A save still running from an earlier opening now belongs to an old generation.
    NewNoteSaveCancelFlow flow = makeFlow();
    flow.state.cancelRequested = false;
    ++flow.state.generation;
    m_flowState = flow.state;
    emit changed();
}

void NewNoteComposerSession::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    schedulePersist();
    emit changed();
}

void NewNoteComposerSession::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    schedulePersist();
    emit changed();
}

void NewNoteComposerSession::setDestination(const NewNoteDestination& destination)
{
    if (destination == m_destination)
        return;
    m_destination = destination;
    schedulePersist();
    emit changed();
}

void NewNoteComposerSession::setTags(const QStringList& tags)
{
    if (tags == m_tags)
        return;
    m_tags = tags;
    schedulePersist();
    emit changed();
}

void NewNoteComposerSession::setTagText(const QString& text)
{
    if (text == m_tagText)
        return;
    m_tagText = text;
    schedulePersist();
    emit changed();
}

void NewNoteComposerSession::schedulePersist()
{
    // The store is taken now: a draft belongs to the vault it was typed for.
    const NewNoteDraftStore store = draftStore();
    const auto state = [this, alive = std::weak_ptr<bool>(m_alive)] {
        const auto a = alive.lock();
        return a && *a ? lockState() : vaultcrypto::VaultLockState::locked();
    };
    m_scheduler.schedule(
        currentDraft(), m_saving, [store, state](const NewNoteDraft& d) { store.save(d, state()); },
        [store] { store.clear(); });
}

bool NewNoteComposerSession::canSave() const
{
    return !m_saving && !VaultText::trimWhite(m_text).isEmpty();
}

void NewNoteComposerSession::commitPendingTag()
{
    const TagTokenInput::State next = TagTokenInput::commitReturn({m_tags, m_tagText});
    if (next.tags == m_tags && next.fieldText == m_tagText)
        return;
    // Cleaned and de-duplicated ignoring case, the first spelling kept.
    m_tags = VaultText::trimWhite(m_tagText).isEmpty() ? next.tags : NoteEditPlan::sanitizedTags(next.tags);
    m_tagText = next.fieldText;
    emit changed();
}

NewNoteSaveCancelFlow NewNoteComposerSession::makeFlow()
{
    NewNoteSaveCancelFlow flow;
    flow.state = m_flowState;
    flow.writeDraft = [this](const NewNoteDraft& d) { writeDraft(d); };
    flow.clearDraft = [this] { draftStore().clear(); };
    flow.closeEditor = [this] {
        if (m_hooks.closeEditor)
            m_hooks.closeEditor(m_priorNav);
    };
    flow.navigateToSavedNote = [this](const QString& url) {
        if (m_hooks.navigateToSavedNote)
            m_hooks.navigateToSavedNote(url);
    };
    flow.reloadList = [this] {
        if (m_hooks.reloadList)
            m_hooks.reloadList();
    };
    flow.showSaveError = [this] {
        const bool vaultFolderSet = VaultLocation::root().has_value();
        m_banner = NewNoteSaveBanner::make(vaultFolderSet);
    };
    flow.log = [this](const QString& line) { log(line); };
    return flow;
}

void NewNoteComposerSession::save()
{
    if (!canSave())
        return;
    m_scheduler.cancel(); // no draft write from before the save may run later
    m_saving = true;
    m_banner.reset();
    commitPendingTag();
    const int token = m_flowState.generation;
    NewNoteDraft saved = currentDraft();
    saved.pendingTagText.clear();
    m_savingDraft = saved;
    const NewNoteDraftStore store = draftStore();
    const QString text = VaultText::trimWhite(m_text).toString();
    const QString title = m_title;
    const NewNoteDestination destination = m_destination;
    const QUuid sessionID = m_sessionID;
    const QStringList tags = m_tags;
    emit changed();
    NewNoteSaveRunner::run(
        [save = m_save, text, title, destination]() -> std::optional<QString> {
            if (text.isEmpty() || !save)
                return std::nullopt;
            return save(text, title, destination);
        },
        [this, alive = std::weak_ptr<bool>(m_alive), sessionID, tags, token, saved, store](std::optional<QString> url) {
            const auto a = alive.lock();
            if (a && *a)
                finishSave(url, sessionID, tags, token, saved, store);
        });
}

void NewNoteComposerSession::finishSave(const std::optional<QString>& url, const QUuid& sessionID,
    const QStringList& savedTags, int token, const NewNoteDraft& saved, const NewNoteDraftStore& store)
{
    const bool current = token == m_flowState.generation;
    if (!current && sessionID != m_sessionID)
        settleLeftSave(url.has_value(), saved, store);
    // An opening since this save began reset the flag; what is saving now is a newer save, which must stay
    // the only one in flight (a second Save would file the note twice).
    if (current)
        m_saving = false;
    NewNoteDraft latest = currentDraft();
    latest.sessionID = sessionID;
    if (!url) {
        NewNoteSaveCancelFlow flow = makeFlow();
        flow.saveFailed(latest, token);
        m_flowState = flow.state;
        // The draft is kept: what was typed while the save ran is written too, not only what came before it.
        if (current && latest.isWorthPersisting())
            writeDraft(latest);
        emit changed();
        return;
    }
    if (current) {
        m_scheduler.cancel(); // a newer note's pending draft write is its own
        m_landed = std::make_pair(*url, saved);
    }
    NewNoteTags::applyToSavedNote(*url, savedTags);
    Analytics::shared().capture(AnalyticsEvent::plain(AnalyticsEvent::Case::noteCreated));
    settleSaved(*url, saved, latest, token);
    emit changed();
}

void NewNoteComposerSession::settleLeftSave(bool written, const NewNoteDraft& saved, const NewNoteDraftStore& store)
{
    const std::optional<NewNoteDraft> kept = store.load(lockState());
    if (written) {
        // The words are in the vault: the draft they left must not be offered at the next opening.
        if (kept && kept->sessionID == saved.sessionID)
            store.clear();
        return;
    }
    // Not filed: the words come back into the composer when it holds nothing else of this vault's.
    if (store.dir != m_draftDir) {
        if (!kept || kept->sessionID == saved.sessionID)
            store.save(saved, lockState()); // that vault's composer offers them again
        return;
    }
    if (currentDraft().isWorthPersisting()) {
        // The one draft of this vault is the new note's now.
        log(QStringLiteral("note-lifecycle an earlier new note was not saved while another was composed"));
        return;
    }
    m_text = saved.body;
    m_title = saved.title.value_or(QString());
    m_destination = saved.destination;
    m_tags = saved.tags;
    m_tagText.clear();
    m_sessionID = saved.sessionID;
    writeDraft(saved);
    makeFlow().showSaveError();
}

void NewNoteComposerSession::settleSaved(
    const QString& url, const NewNoteDraft& saved, const NewNoteDraft& latest, int token)
{
    NewNoteSaveCancelFlow flow = makeFlow();
    // The flow keeps the draft when the text moved on during the save; the draft must then hold that text.
    if (token == flow.state.generation && NewNoteSaveCancelFlow::contentDiffers(saved, latest)
        && latest.isWorthPersisting())
        writeDraft(latest);
    flow.saveSucceeded(url, saved, latest, token);
    m_flowState = flow.state;
}

void NewNoteComposerSession::cancel()
{
    m_scheduler.cancel();
    NewNoteSaveCancelFlow flow = makeFlow();
    flow.cancelRequested(currentDraft(), m_saving);
    m_flowState = flow.state;
    emit changed();
}

void NewNoteComposerSession::retry()
{
    using Case = NewNoteSaveRetryPolicy::Decision::Case;
    const auto decision = NewNoteSaveRetryPolicy::decide(m_saving, m_landed, m_text);
    switch (decision.kind) {
    case Case::save:
        save();
        break;
    case Case::adopt:
        if (!m_landed)
            break;
        m_banner.reset();
        settleSaved(m_landed->first, m_landed->second, currentDraft(), m_flowState.generation);
        emit changed();
        break;
    case Case::ignore:
        break;
    }
}

} // namespace tollvane
