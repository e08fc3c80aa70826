#include "app/VaultSession.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultLaunchResolution.h"
#include "platform/session/SessionEvents.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "services/ShellLog.h"
#include "vault/VaultLocation.h"
#include "vault/VaultRootState.h"
#include "vault/VaultSessionLaunchResolve.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace tollvane {

namespace {

std::optional<QString> currentRoot()
{
    return VaultLocation::root();
}

// locked when the root has a key file, else plaintext.
vaultcrypto::VaultLockState freshState(const std::optional<QString>& root)
{
    return vaultcrypto::VaultRootChangePlan::relockState(root && vaultcrypto::VaultKeyFile::exists(*root));
}

vaultcrypto::VaultRelockPolicy storedPolicy()
{
    return vaultcrypto::VaultRelockPolicyChoice::policy(std::optional<QString>(Prefs::vaultRelockPolicy()));
}

bool sessionUnlocked()
{
    return vaultcrypto::VaultCryptoSession::current().kind() == vaultcrypto::VaultLockState::Case::unlocked;
}

} // namespace

VaultSession::VaultSession(std::function<void()> flushLiveDraft, QObject* parent)
    : QObject(parent)
    , m_flushLiveDraft(std::move(flushLiveDraft))
{
    m_idleTimer.setInterval(idleTickMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { handleIdleTick(); });
}

VaultSession::~VaultSession()
{
    removeObservers();
}

bool VaultSession::claimLaunchResolve()
{
    return VaultSessionLaunchResolve::claim();
}

void VaultSession::resetLaunchResolveForTests()
{
    VaultSessionLaunchResolve::resetForTests();
}

void VaultSession::resolveAtLaunch()
{
    const auto root = currentRoot();
    if (claimLaunchResolve())
        vaultcrypto::VaultCryptoSession::setCurrent(
            vaultcrypto::VaultLaunchResolution::resolve(root, true, std::nullopt));
    m_lastResolvedRoot = root;
    VaultSessionEvents::shared().announceResolved();
}

void VaultSession::registerObservers(SessionEvents* events)
{
    removeObservers();
    if (events) {
        using K = VaultRelockTrigger::Kind;
        m_eventConnections << connect(events, &SessionEvents::machineWillSleep, this,
            [this] { handleTrigger(VaultRelockTrigger::of(K::machineWillSleep)); });
        m_eventConnections << connect(events, &SessionEvents::screenLocked, this,
            [this] { handleTrigger(VaultRelockTrigger::of(K::screenLocked)); });
        m_eventConnections << connect(events, &SessionEvents::screenUnlocked, this,
            [this] { handleTrigger(VaultRelockTrigger::of(K::screenUnlocked)); });
    }
    // The request may be posted from any thread; the relock runs here.
    QPointer<VaultSession> self(this);
    m_requestObservation = NotificationObservation(QString::fromLatin1(relockRequested), [self](const Notification&) {
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self)
                    self->handleTrigger(VaultRelockTrigger::of(VaultRelockTrigger::Kind::userRequested));
            },
            Qt::QueuedConnection);
    });
    if (qApp) {
        qApp->installEventFilter(this);
        m_watchingInput = true;
    }
    m_idleTimer.start();
    // Every writer of the vault folder reaches the session here; a write from a worker is applied on this thread.
    m_folderConnection = connect(&PrefsStore::shared(), &PrefsStore::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefsKey::vaultFolderPath))
            followVaultRoot();
    });
    m_presenceConnection
        = connect(&VaultRootState::shared(), &VaultRootState::back, this, &VaultSession::followVaultPresence);
}

void VaultSession::removeObservers()
{
    for (const auto& connection : std::as_const(m_eventConnections))
        disconnect(connection);
    m_eventConnections.clear();
    disconnect(m_folderConnection);
    disconnect(m_presenceConnection);
    m_requestObservation.reset();
    if (m_watchingInput && qApp)
        qApp->removeEventFilter(this);
    m_watchingInput = false;
    m_idleTimer.stop();
}

// Input to this application only restarts the idle clock; the event goes on unchanged.
bool VaultSession::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        m_lastActivity = QDateTime::currentDateTimeUtc();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void VaultSession::handleIdleTick(const QDateTime& now)
{
    if (!storedPolicy().needsIdleTimer() || !sessionUnlocked())
        return;
    handleTrigger(VaultRelockTrigger::idleTick(m_lastActivity, now));
}

void VaultSession::handleTrigger(const VaultRelockTrigger& trigger)
{
    if (vaultcrypto::VaultRelock::decide(trigger, storedPolicy(), sessionUnlocked())
        == vaultcrypto::VaultRelockDecision::relock)
        relock(trigger);
}

void VaultSession::relock(const VaultRelockTrigger& trigger)
{
    // While the key is still held: what the editor has not saved yet is written (sealed) now, not refused later.
    if (m_flushLiveDraft)
        m_flushLiveDraft();
    vaultcrypto::VaultCryptoSession::setCurrent(freshState(currentRoot()));
    VaultSessionEvents::shared().announceRelock();
    ShellLog::write(QStringLiteral("vault relock: dropped in-memory key on %1").arg(trigger.text()));
}

void VaultSession::followVaultRoot()
{
    // Onboarding writes the folder at every keystroke while the vault is deferred: the root stays none meanwhile.
    if (currentRoot() != m_lastResolvedRoot)
        applyVaultRootChange();
}

void VaultSession::followVaultPresence()
{
    const VaultRootState& presence = VaultRootState::shared();
    if (presence.gone() || !presence.root() || presence.root() != m_lastResolvedRoot)
        return;
    // An unlocked vault keeps its key; any other starts from what its folder holds now.
    if (!sessionUnlocked())
        vaultcrypto::VaultCryptoSession::setCurrent(freshState(presence.root()));
    VaultSessionEvents::shared().announceResolved();
    ShellLog::write(QStringLiteral("vault folder back: re-resolved crypto session"));
}

void VaultSession::applyVaultRootChange()
{
    const auto root = currentRoot();
    // The same vault keeps its state (an unlocked vault stays unlocked); another one starts from its own.
    if (!vaultcrypto::VaultRootChangePlan::sameRoot(m_lastResolvedRoot, root))
        vaultcrypto::VaultCryptoSession::setCurrent(freshState(root));
    m_lastResolvedRoot = root;
    VaultSessionEvents::shared().announceResolved();
    ShellLog::write(QStringLiteral("vault root change: re-resolved crypto session"));
}

} // namespace tollvane
