#include "dictation/recovery/RecoveredDictationBannerModel.h"

#include "diagnostics/MarrowbeckLog.h"
#include "dictation/recovery/Recovery.h"
#include "dictation/recovery/RecoveryFiling.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/pasteboard/Pasteboard.h"
#include "services/Prefs.h"
#include "vault/VaultLocation.h"

#include <QCoreApplication>
#include <mutex>

namespace tollvane {

namespace {

std::mutex s_hookMutex;
std::function<void(const QString&)> s_openFile;

} // namespace

RecoveredDictationBannerModel::RecoveredDictationBannerModel(DictationHistoryLog log)
    : m_log(std::move(log))
{
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
            &RecoveredDictationBannerModel::acknowledgeSeenAtQuit);
    refresh();
}

RecoveredDictationBannerModel& RecoveredDictationBannerModel::shared()
{
    static RecoveredDictationBannerModel* model = new RecoveredDictationBannerModel();
    return *model;
}

void RecoveredDictationBannerModel::setOpenFileHook(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(s_hookMutex);
    s_openFile = std::move(hook);
}

void RecoveredDictationBannerModel::refresh()
{
    QList<DictationHistoryRecord> records = m_log.allRecords(vaultcrypto::VaultCryptoSession::current());
    if (records.size() > recentRecordLimit)
        records = records.mid(records.size() - recentRecordLimit);
    m_pending = RecoveryAcknowledgement::pending(records, Prefs::lastAcknowledgedRecoveryTimestamp());
    m_pendingNoteURL = m_pending ? DictationRecoveryNote::savedNoteURL(VaultLocation::root(), m_pending->sessionID)
                                 : std::nullopt;
    emit changed();
}

void RecoveredDictationBannerModel::acknowledge(const DictationHistoryRecord& record)
{
    Prefs::setLastAcknowledgedRecoveryTimestamp(record.timestamp);
    MarrowbeckLog::write(QStringLiteral("recovery banner acknowledged: dictation ") + record.sessionID);
    refresh();
}

void RecoveredDictationBannerModel::markSeen()
{
    m_seen = m_pending;
}

void RecoveredDictationBannerModel::acknowledgeSeenAtQuit()
{
    if (!m_seen || m_seen != m_pending)
        return;
    Prefs::setLastAcknowledgedRecoveryTimestamp(m_seen->timestamp);
    MarrowbeckLog::write(QStringLiteral("recovery banner acknowledged: dictation ") + m_seen->sessionID
        + QStringLiteral(", seen before a clean quit"));
    m_seen.reset();
}

void RecoveredDictationBannerModel::openNote(const DictationHistoryRecord& record)
{
    if (!m_pendingNoteURL) {
        copyText(record);
        return;
    }
    std::function<void(const QString&)> open;
    {
        std::lock_guard lock(s_hookMutex);
        open = s_openFile;
    }
    if (open)
        open(*m_pendingNoteURL);
    acknowledge(record);
}

void RecoveredDictationBannerModel::copyText(const DictationHistoryRecord& record)
{
    Pasteboard& board = Pasteboard::general();
    board.clearContents();
    board.setString(record.cleanedText && !record.cleanedText->isEmpty() ? *record.cleanedText : record.rawTranscript);
    acknowledge(record);
}

} // namespace tollvane
