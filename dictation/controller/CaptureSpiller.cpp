#include "dictation/controller/CaptureSpiller.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"

#include <QList>

namespace tollvane {

void CaptureSpiller::start(
    AudioSpillStore store, QString sessionID, Count count, Slice slice, qsizetype maxSamples, int periodMs)
{
    stop();
    m_store = std::move(store);
    m_sessionID = std::move(sessionID);
    m_count = std::move(count);
    m_slice = std::move(slice);
    m_max = maxSamples;
    m_periodMs = std::max(1, periodMs);
    m_spilled = 0;
    m_thread.start(m_periodMs, [this] { flush(); });
}

qsizetype CaptureSpiller::stop()
{
    m_thread.stop();
    return m_spilled.load();
}

void CaptureSpiller::flush()
{
    const qsizetype from = m_spilled.load();
    const qsizetype to = std::min(m_count(), m_max);
    if (from >= to)
        return;
    const std::vector<float> samples = m_slice(from, to);
    // A failed append (a full disk, a locked vault) offers the same samples again next time.
    m_spilled += m_store.append(
        m_sessionID, QList<float>(samples.begin(), samples.end()), vaultcrypto::VaultCryptoSession::current());
}

} // namespace tollvane
