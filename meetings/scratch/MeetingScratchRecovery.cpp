#include "meetings/scratch/MeetingScratchRecovery.h"

#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "diagnostics/MarrowbeckLog.h"
#include "meetings/finalize/MeetingFinalizer.h"
#include "meetings/finalize/MeetingNotesEnhance.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultNote.h"
#include "vault/notes/VaultWriter.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QStringDecoder>

namespace tollvane {

using vaultcrypto::VaultFileIO;

MeetingScratchRecovery::Action MeetingScratchRecovery::decide(
    const QString& scratchText, bool sessionNoteExists, bool vaultConfigured)
{
    if (scratchText.trimmed().isEmpty())
        return Action::discard;
    if (!vaultConfigured)
        return Action::keep;
    return sessionNoteExists ? Action::mergeIntoSessionNote : Action::writeRecoveryNote;
}

QString MeetingScratchRecovery::recoveryTitle(const QDateTime& now)
{
    return QStringLiteral("Recovered meeting notes ") + MarrowbeckDateFormat::compact(now);
}

MeetingScratchRecovery::Outcome MeetingScratchRecovery::recover(const MeetingScratchDraft& draft,
    const MeetingScratchDraftStore& store, const std::optional<QString>& vaultRoot, const QDateTime& now,
    const Log& log)
{
    const QString text = MeetingScratchDraft::effectiveText(draft.text, draft.seededSkeleton);
    const std::optional<QString> notePath = MeetingFinalizer::noteURL(vaultRoot, draft.sessionID);
    const Action action = decide(text, notePath.has_value(), vaultRoot.has_value());
    Outcome outcome {draft.sessionID, action, false};
    switch (action) {
    case Action::discard:
        store.clear(draft.sessionID);
        outcome.draftCleared = true;
        break;
    case Action::mergeIntoSessionNote:
        if (notePath && mergeIntoNote(*notePath, text)) {
            store.clear(draft.sessionID);
            outcome.draftCleared = true;
            log(QStringLiteral("scratch pad: merged an orphaned draft into ") + QFileInfo(*notePath).fileName());
        } else {
            log(QStringLiteral("scratch pad: merge into the meeting note failed, keeping the draft"));
        }
        break;
    case Action::writeRecoveryNote:
        if (const auto written = writeRecoveryNote(text, draft.sessionID, *vaultRoot, now)) {
            store.clear(draft.sessionID);
            outcome.draftCleared = true;
            log(QStringLiteral("scratch pad: orphaned draft saved as ") + QFileInfo(*written).fileName());
        } else {
            log(QStringLiteral("scratch pad: recovery note write failed, keeping the draft"));
        }
        break;
    case Action::keep:
        log(QStringLiteral("scratch pad: keeping an orphaned draft, no vault configured"));
        break;
    }
    return outcome;
}

bool MeetingScratchRecovery::mergeIntoNote(const QString& notePath, const QString& scratchText)
{
    const auto read = VaultFileIO::readNote(notePath, vaultcrypto::VaultCryptoSession::current());
    if (read.kind != VaultFileIO::ReadResult::Case::content)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString body = decoder.decode(read.content);
    if (decoder.hasError())
        return false;
    const auto written = VaultFileIO::writeNote(ScratchPadMerge::decide(body, scratchText), notePath);
    switch (written.kind) {
    case VaultFileIO::WriteResult::Case::wrote:
        VaultChangeSequence::announce();
        return true;
    case VaultFileIO::WriteResult::Case::failed:
        ErrorReporter::report(ErrorArea::meeting, QStringLiteral("scratch_merge_write_failed"),
            QStringLiteral("MeetingScratchRecovery merge write failed: ") + written.failure);
        return false;
    case VaultFileIO::WriteResult::Case::refusedLocked:
        ErrorReporter::report(ErrorArea::meeting, QStringLiteral("scratch_merge_write_failed"),
            QStringLiteral("MeetingScratchRecovery refused a merge into a locked vault"));
        return false;
    }
    return false;
}

std::optional<QString> MeetingScratchRecovery::writeRecoveryNote(
    const QString& scratchText, const QString& sessionID, const QString& vaultRoot, const QDateTime& now)
{
    VaultNote note;
    note.title = recoveryTitle(now);
    note.folder = QStringLiteral("inbox");
    note.tags = {QStringLiteral("meeting"), QStringLiteral("recovered")};
    note.body = scratchText.trimmed() + QStringLiteral("\n\n<!-- session: ") + sessionID + QStringLiteral(" -->");
    // A name already taken gets the time, then a counter, so a third recovery in one second overwrites nothing.
    return VaultWriter::writeLocal(
        note, vaultRoot, MarrowbeckDateFormat::isoString(now), MarrowbeckDateFormat::compact(now));
}

MeetingScratchRecoveryQueue::MeetingScratchRecoveryQueue(MeetingScratchDraftStore store, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_hooks(std::move(hooks))
{
    m_queue.setMaxThreadCount(1);
    if (!m_hooks.vaultRoot)
        m_hooks.vaultRoot = [] { return std::optional<QString>(); };
    if (!m_hooks.lockState)
        m_hooks.lockState = [] { return vaultcrypto::VaultCryptoSession::current(); };
    if (!m_hooks.now)
        m_hooks.now = [] { return QDateTime::currentDateTime(); };
    if (!m_hooks.log)
        m_hooks.log = [](const QString& line) { MarrowbeckLog::write(line); };
}

MeetingScratchRecoveryQueue::~MeetingScratchRecoveryQueue()
{
    m_queue.waitForDone();
}

namespace {
MeetingScratchRecoveryQueue* sharedQueue = nullptr; // main thread only
}

MeetingScratchRecoveryQueue* MeetingScratchRecoveryQueue::shared()
{
    return sharedQueue;
}

void MeetingScratchRecoveryQueue::setShared(MeetingScratchRecoveryQueue* queue)
{
    sharedQueue = queue;
}

void MeetingScratchRecoveryQueue::sweepAll()
{
    enqueue();
}

void MeetingScratchRecoveryQueue::sweepOthers(const QString& beginningSessionID)
{
    {
        QMutexLocker lock(&m_mutex);
        m_activeSession = beginningSessionID;
    }
    enqueue();
}

void MeetingScratchRecoveryQueue::waitForIdle()
{
    m_queue.waitForDone();
}

void MeetingScratchRecoveryQueue::enqueue()
{
    // The vault root is taken when the sweep is asked for, as the caller saw it.
    const std::optional<QString> root = m_hooks.vaultRoot();
    QPointer<MeetingScratchRecoveryQueue> self(this);
    m_queue.start([this, self, root] {
        std::optional<QString> active;
        {
            QMutexLocker lock(&m_mutex);
            active = m_activeSession;
        }
        const QDateTime now = m_hooks.now();
        QList<MeetingScratchRecovery::Outcome> outcomes;
        for (const MeetingScratchDraft& draft : m_store.allDrafts(m_hooks.lockState())) {
            if (active && draft.sessionID == *active)
                continue;
            outcomes.append(MeetingScratchRecovery::recover(draft, m_store, root, now, m_hooks.log));
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, outcomes] {
                if (self)
                    emit self->swept(outcomes);
            },
            Qt::QueuedConnection);
    });
}

} // namespace tollvane
