#include "copilot/panel/CopilotSessionShelf.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "foundation/SerialQueue.h"

#include <QDateTime>
#include <algorithm>
#include <mutex>

namespace tollvane {

namespace {
constexpr qint64 secondsFrom1970To2001 = 978307200;
}

// The one serial writer of a shelf. Only the newest list handed over is written; an older one still waiting is
// dropped.
class CopilotSessionWriter {
public:
    void post(QList<CopilotSession> sessions, std::function<void(const QByteArray&)> write)
    {
        {
            std::lock_guard lock(m_mutex);
            m_pending = Pending{std::move(sessions), std::move(write)};
        }
        m_queue.async([this] {
            std::optional<Pending> job;
            {
                std::lock_guard lock(m_mutex);
                job = std::exchange(m_pending, std::nullopt);
            }
            if (job)
                job->write(CopilotSessionStore::encode(job->sessions));
        });
    }
    void drain() { m_queue.drain(); }

private:
    struct Pending {
        QList<CopilotSession> sessions;
        std::function<void(const QByteArray&)> write;
    };
    std::mutex m_mutex;
    std::optional<Pending> m_pending;
    SerialQueue m_queue{QStringLiteral("copilot.sessions")};
};

QList<CopilotSession> CopilotSessionList::removing(const QString& id, const QList<CopilotSession>& list)
{
    QList<CopilotSession> out = list;
    out.removeIf([&](const CopilotSession& s) { return s.id == id; });
    return out;
}

QList<CopilotSession> CopilotSessionList::parking(const CopilotSession& session, const QList<CopilotSession>& list)
{
    // A chat holds a question of the user's; rows said without one (a question refused) are not kept as a chat.
    if (std::none_of(session.turns.cbegin(), session.turns.cend(),
            [](const CopilotSession::Turn& t) { return t.kind == CopilotSession::TurnKind::user; }))
        return removing(session.id, list);
    QList<CopilotSession> out = list;
    for (CopilotSession& stored : out)
        if (stored.id == session.id) {
            stored = session;
            return out;
        }
    out.prepend(session);
    return out;
}

double CopilotSessionList::startOfDay(double at, const QTimeZone& zone)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64((at + secondsFrom1970To2001) * 1000.0), zone);
    return double(when.date().startOfDay(zone).toSecsSinceEpoch() - secondsFrom1970To2001);
}

QList<CopilotSessionList::Day> CopilotSessionList::days(const QList<CopilotSession>& sessions, const QTimeZone& zone)
{
    QList<CopilotSession> kept;
    for (const CopilotSession& s : sessions)
        if (!s.turns.isEmpty())
            kept << s;
    std::stable_sort(kept.begin(), kept.end(), [](const CopilotSession& a, const CopilotSession& b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.id < b.id;
    });
    QList<Day> out;
    for (const CopilotSession& s : kept) {
        const double key = startOfDay(s.updatedAt, zone);
        auto day = std::find_if(out.begin(), out.end(), [&](const Day& d) { return d.start == key; });
        if (day == out.end()) {
            out.append(Day{key, {}});
            day = out.end() - 1;
        }
        day->sessions << s;
    }
    return out;
}

CopilotSessionShelf::CopilotSessionShelf(CopilotSessionStore store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_writer(std::make_unique<CopilotSessionWriter>())
{
    load();
}

CopilotSessionShelf::~CopilotSessionShelf()
{
    flush();
}

void CopilotSessionShelf::attach(CopilotSessionStore store)
{
    flush();
    m_store = std::move(store);
    load();
    emit changed();
}

void CopilotSessionShelf::load()
{
    m_sessions.clear();
    m_waitsForKey = false;
    m_blocked = false;
    const CopilotSessionStore::Read read = m_store.read();
    using Case = CopilotSessionStore::Read::Case;
    switch (read.kind) {
    case Case::none:
        break;
    case Case::sealedLocked:
        m_waitsForKey = true;
        return;
    case Case::sealedElsewhere:
        // Kept under another name before anything is written in its place; if it cannot move, nothing is.
        m_blocked = !m_store.keepSealed();
        break;
    case Case::document:
        if (std::optional<QList<CopilotSession>> sessions = CopilotSessionStore::decodeDocument(read.bytes)) {
            m_sessions = *sessions;
            break;
        }
        [[fallthrough]];
    case Case::unreadable:
        m_blocked = !setAsideDamaged();
        break;
    }
    mergeKept();
}

bool CopilotSessionShelf::setAsideDamaged()
{
    const std::optional<QString> name = m_store.setAside();
    if (name && !name->isEmpty())
        m_setAsideName = name;
    return name.has_value();
}

void CopilotSessionShelf::setAsideSeen()
{
    if (!m_setAsideName)
        return;
    m_setAsideName.reset();
    emit changed();
}

void CopilotSessionShelf::mergeKept()
{
    if (isHoldingSaves())
        return;
    QList<CopilotSession> merged;
    QStringList taken;
    for (const CopilotSessionStore::Kept& kept : m_store.openKept())
        if (std::optional<QList<CopilotSession>> stored = CopilotSessionStore::decodeDocument(kept.bytes)) {
            for (auto it = stored->crbegin(); it != stored->crend(); ++it)
                merged = CopilotSessionList::parking(*it, merged);
            taken << kept.name;
        }
    if (taken.isEmpty())
        return;
    // The list held now is newer than what was kept: oldest first, so the newest ends on top.
    for (auto it = m_sessions.crbegin(); it != m_sessions.crend(); ++it)
        merged = CopilotSessionList::parking(*it, merged);
    m_sessions = merged;
    emit changed();
    save();
    flush();
    // A kept document goes only once the stored one, read back, holds its chats.
    const CopilotSessionStore::Read read = m_store.read();
    if (read.kind != CopilotSessionStore::Read::Case::document || !CopilotSessionStore::decodeDocument(read.bytes))
        return;
    for (const QString& name : taken)
        m_store.dropKept(name);
}

void CopilotSessionShelf::vaultResolved()
{
    if (m_blocked)
        return;
    if (m_waitsForKey) {
        const CopilotSessionStore::Read read = m_store.read();
        using Case = CopilotSessionStore::Read::Case;
        // Still locked: wait. A plain vault holds no key that opens the file, nor will: it is kept beside for
        // when the encrypted vault is back, and the chats typed meanwhile are written.
        const bool plain
            = vaultcrypto::VaultCryptoSession::current().kind() == vaultcrypto::VaultLockState::Case::plaintext;
        if (read.kind == Case::sealedLocked && !plain)
            return;
        QList<CopilotSession> merged;
        switch (read.kind) {
        case Case::none:
            break;
        case Case::sealedLocked:
        case Case::sealedElsewhere:
            if (!m_store.keepSealed())
                return;
            break;
        case Case::document:
            if (std::optional<QList<CopilotSession>> stored = CopilotSessionStore::decodeDocument(read.bytes)) {
                merged = *stored;
                break;
            }
            [[fallthrough]];
        case Case::unreadable:
            if (!setAsideDamaged())
                return;
            break;
        }
        // What was parked while the key was missing is newer than the file: oldest first, so the newest ends on top.
        for (auto it = m_sessions.crbegin(); it != m_sessions.crend(); ++it)
            merged = CopilotSessionList::parking(*it, merged);
        m_sessions = merged;
        m_waitsForKey = false;
        emit changed();
    }
    mergeKept();
    save();
}

void CopilotSessionShelf::flush()
{
    m_writer->drain();
}

void CopilotSessionShelf::save()
{
    if (isHoldingSaves())
        return;
    m_writer->post(m_sessions, m_store.write);
}

std::optional<CopilotSession> CopilotSessionShelf::session(const QString& id) const
{
    for (const CopilotSession& s : m_sessions)
        if (s.id == id)
            return s;
    return std::nullopt;
}

void CopilotSessionShelf::park(const CopilotSession& session)
{
    m_sessions = CopilotSessionList::parking(session.settled(), m_sessions);
    emit changed();
    save();
}

void CopilotSessionShelf::rename(const QString& id, const QString& name)
{
    for (CopilotSession& s : m_sessions)
        if (s.id == id) {
            s.rename(name);
            break;
        }
    emit changed();
    save();
}

void CopilotSessionShelf::setArchived(bool archived, const QString& id)
{
    for (CopilotSession& s : m_sessions)
        if (s.id == id) {
            s.isArchived = archived;
            break;
        }
    emit changed();
    save();
}

void CopilotSessionShelf::setPendingDeletion(const std::optional<QString>& id)
{
    if (pendingDeletionID == id)
        return;
    pendingDeletionID = id;
    emit changed();
}

std::optional<QString> CopilotSessionShelf::confirmDelete()
{
    const std::optional<QString> id = std::exchange(pendingDeletionID, std::nullopt);
    if (!id)
        return std::nullopt;
    m_sessions = CopilotSessionList::removing(*id, m_sessions);
    emit changed();
    save();
    return id;
}

} // namespace tollvane
