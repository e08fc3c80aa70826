#include "meetings/scratch/MeetingScratchPadRegistry.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"

#include <QPointer>

namespace tollvane {

MeetingScratchPadRegistry::MeetingScratchPadRegistry(MeetingScratchDraftStore store, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_hooks(std::move(hooks))
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(int(saveDelaySeconds * 1000));
    connect(&m_saveTimer, &QTimer::timeout, this, &MeetingScratchPadRegistry::persistPendingSave);
}

MeetingScratchPadRegistry::~MeetingScratchPadRegistry()
{
    // Quitting within a pause keeps what was typed last.
    persistPendingSave();
}

namespace {
MeetingScratchPadRegistry* sharedRegistry = nullptr; // main thread only
}

MeetingScratchPadRegistry* MeetingScratchPadRegistry::shared()
{
    return sharedRegistry;
}

void MeetingScratchPadRegistry::setShared(MeetingScratchPadRegistry* registry)
{
    sharedRegistry = registry;
}

vaultcrypto::VaultLockState MeetingScratchPadRegistry::lockState() const
{
    return m_hooks.lockState ? m_hooks.lockState() : vaultcrypto::VaultCryptoSession::current();
}

QString MeetingScratchPadRegistry::effectiveText()
{
    return m_effectiveTextMemo.effective(m_text, m_seededSkeleton);
}

QString MeetingScratchPadRegistry::effectiveTextAnyThread() const
{
    QString text;
    std::optional<QString> skeleton;
    {
        QMutexLocker lock(&m_publishedMutex);
        text = m_publishedText;
        skeleton = m_publishedSkeleton;
    }
    return TemplateSkeleton::EffectiveTextMemo().effective(text, skeleton);
}

void MeetingScratchPadRegistry::publish()
{
    QMutexLocker lock(&m_publishedMutex);
    m_publishedText = m_text;
    m_publishedSkeleton = m_seededSkeleton;
}

void MeetingScratchPadRegistry::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    publish();
    emit textChanged();
}

void MeetingScratchPadRegistry::writeProgrammatic(const QString& text)
{
    m_programmaticText = text;
    setText(text);
}

void MeetingScratchPadRegistry::setEnhanceStatus(ScratchEnhance::Status status)
{
    if (status == m_enhanceStatus)
        return;
    m_enhanceStatus = status;
    emit enhanceStateChanged();
}

void MeetingScratchPadRegistry::beginSession(const QString& sessionID)
{
    // The pause still running belongs to the session being left: its text is saved under that session, now.
    persistPendingSave();
    const std::optional<MeetingScratchDraft> draft = m_store.load(sessionID, lockState());
    if (draft && draft->sessionID == sessionID) {
        setText(draft->text);
        m_seededSkeleton = draft->seededSkeleton;
        m_carriedFromSessionID = draft->carriedFromSessionID;
        m_preEnhanceText = draft->preEnhanceText;
        m_lastEnhancedText = draft->lastEnhancedText;
    } else {
        if (!m_carriedFromSessionID)
            setText(QString());
        m_preEnhanceText.reset();
        m_lastEnhancedText.reset();
        m_seededSkeleton.reset();
    }
    m_sessionID = sessionID;
    publish();
    setEnhanceStatus(ScratchEnhance::Status::idle);
    emit enhanceStateChanged();
    if (m_hooks.recoverOtherSessions)
        m_hooks.recoverOtherSessions(sessionID);
}

QString MeetingScratchPadRegistry::seedPad(const QString& carried, const QString& resumed)
{
    const QString c = carried.trimmed();
    const QString r = resumed.trimmed();
    if (r.isEmpty())
        return c;
    if (c.isEmpty() || r.startsWith(c))
        return r;
    return c + QStringLiteral("\n\n") + r;
}

void MeetingScratchPadRegistry::carryForward(const QString& carried)
{
    const QString resumed = m_carriedFromSessionID ? QString() : m_text;
    // The fields first: views read the pad's state when its text changes.
    m_seededSkeleton.reset();
    m_carriedFromSessionID.reset();
    writeProgrammatic(seedPad(carried, resumed));
    publish();
}

void MeetingScratchPadRegistry::seed(const QString& skeleton)
{
    m_seededSkeleton = skeleton;
    m_carriedFromSessionID.reset();
    writeProgrammatic(skeleton);
    publish();
}

void MeetingScratchPadRegistry::appendHeadings(const QString& text, const QString& skeleton)
{
    m_seededSkeleton = skeleton;
    writeProgrammatic(text);
    publish();
}

void MeetingScratchPadRegistry::noteTyping()
{
    if (m_programmaticText && *m_programmaticText == m_text) {
        m_programmaticText.reset();
    } else {
        if (m_enhanceStatus != ScratchEnhance::Status::running)
            setEnhanceStatus(ScratchEnhance::Status::idle);
        m_lastEnhancedText.reset();
    }
    m_pendingSave = ++m_scheduler;
    if (!m_hooks.restartSaveTimer) {
        m_saveTimer.start();
        return;
    }
    QPointer<MeetingScratchPadRegistry> self(this);
    m_hooks.restartSaveTimer(saveDelaySeconds, [self] {
        if (self)
            self->persistPendingSave();
    });
}

void MeetingScratchPadRegistry::cancelPendingSave()
{
    m_pendingSave.reset();
    m_saveTimer.stop();
}

void MeetingScratchPadRegistry::persistPendingSave()
{
    // A wait that ends after its save was cancelled does nothing.
    if (!m_pendingSave)
        return;
    cancelPendingSave();
    persistNow();
}

void MeetingScratchPadRegistry::persistNow()
{
    const MeetingScratchDraft draft {
        m_sessionID, m_text, m_preEnhanceText, m_lastEnhancedText, m_seededSkeleton, m_carriedFromSessionID};
    if (draft.isWorthPersisting())
        m_store.save(draft, lockState());
    else
        m_store.clear(m_sessionID);
    emit persisted();
}

void MeetingScratchPadRegistry::applyAfterMeeting(const MeetingScratchPad::AfterMeeting& decision)
{
    cancelPendingSave();
    if (const auto* keep = std::get_if<MeetingScratchPad::KeepRemainder>(&decision)) {
        m_preEnhanceText.reset();
        m_lastEnhancedText.reset();
        setEnhanceStatus(ScratchEnhance::Status::idle);
        writeProgrammatic(keep->remainder);
        m_seededSkeleton.reset();
        m_carriedFromSessionID.reset();
        publish();
        persistNow();
        return;
    }
    if (std::holds_alternative<MeetingScratchPad::KeepForRecovery>(decision)) {
        persistNow();
        return;
    }
    m_store.clear(m_sessionID);
    m_preEnhanceText.reset();
    m_lastEnhancedText.reset();
    setEnhanceStatus(ScratchEnhance::Status::idle);
    std::optional<QString> carriedText, carriedSession;
    if (const auto* carry = std::get_if<MeetingScratchPad::CarryFilledTemplate>(&decision)) {
        carriedText = carry->text;
        carriedSession = carry->sessionID;
    } else if (const auto* shown = std::get_if<MeetingScratchPad::KeepShown>(&decision)) {
        carriedText = shown->text;
        carriedSession = shown->sessionID;
    }
    if (carriedText) {
        // Held in memory only: a carried pad is never worth a file.
        if (*carriedText != m_text)
            writeProgrammatic(*carriedText);
        m_seededSkeleton.reset();
        m_carriedFromSessionID = carriedSession;
    } else {
        writeProgrammatic(QString());
        m_seededSkeleton.reset();
        m_carriedFromSessionID.reset();
    }
    m_sessionID.clear();
    publish();
    emit enhanceStateChanged();
    emit windowHideRequested();
}

} // namespace tollvane
