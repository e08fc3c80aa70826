#include "dictation/delivery/CaptureCompletion.h"
#include "cleanup/CleanupHealthModel.h"

#include "design/L10n.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/MarrowbeckLog.h"
#include "dictation/delivery/Paster.h"
#include "dictation/recovery/DictationReplay.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/paste/SessionPasteKeys.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <memory>

namespace tollvane {

qint64 wholeMsBetween(const QDateTime& from, const QDateTime& to)
{
    return from.msecsTo(to);
}

qint64 characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

CaptureCompletionPlan CaptureCompletionPlans::decide(
    CaptureDestination destination, const std::optional<QString>& vaultFolderPath)
{
    if (destination == CaptureDestination::paste)
        return CaptureCompletionPlan::paste;
    return vaultFolderPath && !vaultFolderPath->trimmed().isEmpty() ? CaptureCompletionPlan::archiveToVault
                                                                    : CaptureCompletionPlan::historyOnlyNoVault;
}

QString CaptureCompletion::fellBackNotice(const QString& provider)
{
    static const QHash<QString, QString> names {{QStringLiteral("claude"), QStringLiteral("Claude Code")},
        {QStringLiteral("tollvane"), QStringLiteral("Tollvane cloud")},
        {QStringLiteral("openrouter"), QStringLiteral("OpenRouter")},
        {QStringLiteral("chatgpt"), QStringLiteral("ChatGPT")}, {QStringLiteral("ollama"), QStringLiteral("Ollama")},
        {QStringLiteral("builtin"), QStringLiteral("the built-in model")}};
    // An unknown identifier is the Claude Code tool, as the routing takes it.
    return QStringLiteral("Pasted as spoken: tidying up with %1 failed.")
        .arg(names.value(provider, names.value(QStringLiteral("claude"))));
}

CaptureCompletion::CaptureCompletion(Services services)
    : m_services(std::move(services))
{
    // A paste waiting for the desktop's answer says so on the bar, not only on its tab, as work under way: nothing
    // went wrong yet. Once the desktop answered, the bar says what the paste waits for then, if anything.
    if (m_services.paster && m_services.feedback) {
        const auto say = [feedback = m_services.feedback, shown = m_waitingShown](const QString& waiting) {
            *shown = true;
            MarrowbeckLog::write(QStringLiteral("dictation bar: ") + waiting);
            feedback->setBar(DictationFeedback::BarState::transcribing, waiting);
        };
        QObject::connect(m_services.paster, &Paster::deliveryWaiting, m_context.get(),
            [say, paster = m_services.paster] { say(Paster::waitingMessage(paster->waitingCount())); });
        QObject::connect(m_services.paster, &Paster::keyboardAwaited, m_context.get(),
            [say] { say(Paster::keyboardBackMessage()); });
    }
}

DictationHistoryRecord CaptureCompletion::historyRecord(const DictationSessionFacts& session, const QDateTime& t0,
    const QString& rawTranscript, const QString& text, bool providerRan, bool fellBack, const QString& reportedProvider)
{
    DictationHistoryRecord record;
    record.timestamp = t0.toUTC().toString(Qt::ISODate);
    record.sessionID = session.dictationSessionID;
    record.rawTranscript = rawTranscript;
    if (providerRan && !fellBack)
        record.cleanedText = text;
    record.provider = providerRan ? reportedProvider : QStringLiteral("none");
    return record;
}

void CaptureCompletion::removeRecoveryFiles(const QString& sessionID) const
{
    m_services.spills.remove(sessionID);
    m_services.partials.remove(sessionID);
}

void CaptureCompletion::capture(const AnalyticsEvent& event) const
{
    if (m_services.analytics)
        m_services.analytics(event);
    else
        Analytics::shared().capture(event);
}

CaptureCompletion::Result CaptureCompletion::completeCapture(const DictationSessionFacts& session,
    CaptureCompletionPlan plan, const QString& text, const QDateTime& t0, const QString& rawTranscript,
    bool providerRan, bool fellBack, const QString& reportedProvider)
{
    const bool replay = m_services.replayLive ? m_services.replayLive() : DictationReplayState::shared().isLive();
    if (replay)
        return completeReplay(session, text, t0);

    Result result;
    DictationFeedback* feedback = m_services.feedback;
    // Set when the paste already said on the bar that it did not happen (it can say so before this returns).
    const auto notPastedTold = std::make_shared<bool>(false);
    if (plan == CaptureCompletionPlan::paste && m_services.paster) {
        if (m_services.workspace)
            result.destination = DestinationProbe::current(*m_services.workspace);
        auto pasted = m_services.pasted;
        const std::optional<QDateTime> began = session.pressedAt ? session.pressedAt : session.recordingStartedAt;
        const PasteOrigin origin {session.captureStartBundleID, session.captureStartWindow,
            began ? std::optional<qint64>(began->toMSecsSinceEpoch()) : std::nullopt, session.focusAtPress};
        // A capture cut short by a lost microphone says so over any cleanup notice: the text may end mid-sentence.
        // Where the application already says tidying is off, a cleanup that did not happen is no news.
        const auto shownOff = [this] {
            if (m_services.cleanupShownOff)
                return m_services.cleanupShownOff();
            const CleanupHealth::State::Kind kind = CleanupHealthModel::shared().state().kind;
            return kind == CleanupHealth::State::Kind::disabled || kind == CleanupHealth::State::Kind::dead;
        };
        const QString cleanupNotice = session.microphoneLost ? QString::fromUtf8(microphoneLostNotice)
            : fellBack && !shownOff()                        ? fellBackNotice(reportedProvider)
                                                             : QString();
        const PasteAccess access = m_services.pasteAccess ? m_services.pasteAccess() : PasteAccess {};
        QString appName = result.destination ? result.destination->appName : QString();
        if (appName.isEmpty())
            appName = QStringLiteral("unknown");
        m_services.paster->paste(text, origin,
            [feedback, pasted, told = notPastedTold, cleanupNotice, access, appName, t0, paster = m_services.paster,
                waitingShown = m_waitingShown](PasteOutcome outcome) {
                // Written once the outcome is known: a paste that did not happen never logs as one.
                const QString total
                    = QString::number(double(wholeMsBetween(t0, QDateTime::currentDateTime())) / 1000.0, 'f', 2);
                if (outcome.pasted())
                    MarrowbeckLog::write(QStringLiteral("⏱ paste (accessibility=%1, → %2) — TOTAL %3s")
                                             .arg(access.logValue(), appName, total));
                else
                    MarrowbeckLog::write(
                        QStringLiteral("⏱ not pasted, the text is left on the clipboard — TOTAL %1s").arg(total));
                *told = !outcome.pasted() || !cleanupNotice.isEmpty();
                // Only a paste that reached the intended application is reported as done; one that did not is
                // said on the bar, where the user is looking.
                if (feedback) {
                    feedback->setStatus(outcome.pasted() ? QString::fromUtf8(pastedStatus) : outcome.message);
                    if (!outcome.pasted()) {
                        // In the waiting words' place, for as long as the bar keeps a notice: a paste after it that
                        // went does not take it away.
                        *waitingShown = false;
                        feedback->setBar(DictationFeedback::BarState::attention, outcome.message);
                    } else if (!cleanupNotice.isEmpty())
                        feedback->setBar(DictationFeedback::BarState::attention, cleanupNotice);
                    else if (*waitingShown && !paster->waiting()) {
                        // The waiting words go with the last paste that waited.
                        *waitingShown = false;
                        feedback->setBar(DictationFeedback::BarState::idle, QString());
                    }
                }
                if (pasted)
                    pasted(outcome);
            });
    }

    const DictationHistoryRecord record
        = historyRecord(session, t0, rawTranscript, text, providerRan, fellBack, reportedProvider);
    const vaultcrypto::VaultLockState state
        = m_services.lockState ? m_services.lockState() : vaultcrypto::VaultCryptoSession::current();
    // A locked vault drops the record; the recovery files stay for the launch recovery to find.
    if (state.kind() != vaultcrypto::VaultLockState::Case::locked && m_services.history.append(record, state))
        removeRecoveryFiles(session.dictationSessionID);

    result.totalMs = wholeMsBetween(t0, QDateTime::currentDateTime());
    const double seconds = double(result.totalMs) / 1000.0;
    switch (plan) {
    case CaptureCompletionPlan::archiveToVault: {
        MarrowbeckLog::write(QString::asprintf("⏱ quick capture: saving to your notes — TOTAL %.2fs", seconds));
        const QString status = L10n::string(
            QStringLiteral("shell.hud.captured"), QStringLiteral("Shell"), QStringLiteral("Saved to your notes"));
        if (feedback) {
            feedback->setStatus(status);
            feedback->setBar(DictationFeedback::BarState::captured, status);
            feedback->logHudStage(QStringLiteral("captured"));
        }
        break;
    }
    case CaptureCompletionPlan::historyOnlyNoVault: {
        MarrowbeckLog::write(
            QString::asprintf("⏱ quick capture: no vault configured, saved to history only — TOTAL %.2fs", seconds));
        const QString status = L10n::string(QStringLiteral("shell.hud.capture_no_vault"), QStringLiteral("Shell"),
            QStringLiteral("Set a notes folder in Settings to save captures"));
        if (feedback) {
            feedback->setStatus(status);
            feedback->setBar(DictationFeedback::BarState::captured, status);
            feedback->logHudStage(QStringLiteral("captured"));
        }
        break;
    }
    case CaptureCompletionPlan::paste: {
        if (feedback) {
            if (m_services.paster && m_services.paster->waiting()) {
                *m_waitingShown = true;
                const QString waiting = Paster::waitingMessage(m_services.paster->waitingCount());
                MarrowbeckLog::write(QStringLiteral("dictation bar: ") + waiting);
                feedback->setBar(DictationFeedback::BarState::transcribing, waiting);
            } else if (!*notPastedTold && session.microphoneLost) {
                // The paste is still to go (a held key holds it back): the loss is news now, and an idle bar
                // would let what follows a dictation there, the offer of a better model, take its place.
                feedback->setBar(
                    DictationFeedback::BarState::attention, QString::fromUtf8(microphoneLostPendingNotice));
            } else if (!*notPastedTold)
                feedback->setBar(DictationFeedback::BarState::idle, QString());
            feedback->logHudStage(QStringLiteral("idle"));
        }
        capture(AnalyticsEvent::pasteCompleted(
            (m_services.pasteAccess ? m_services.pasteAccess() : PasteAccess {}).trusted()));
        break;
    }
    }
    capture(AnalyticsEvent::dictationCompleted(fellBack));
    return result;
}

CaptureCompletion::Result CaptureCompletion::completeReplay(
    const DictationSessionFacts& session, const QString& text, const QDateTime& t0)
{
    removeRecoveryFiles(session.dictationSessionID);
    Result result;
    const QDateTime now = QDateTime::currentDateTime();
    result.totalMs = wholeMsBetween(t0, now);
    MarrowbeckLog::write(
        QString::asprintf("⏱ paste (accessibility=n/a, → replay) — TOTAL %.2fs", double(result.totalMs) / 1000.0));
    const qint64 pasteReadyMs = wholeMsBetween(session.lastKeyReleaseAt.value_or(t0), now);
    MarrowbeckLog::write(DictationReplayOutput::doneLine(pasteReadyMs, characterCount(text)));
    if (DictationFeedback* feedback = m_services.feedback) {
        feedback->setStatus(QStringLiteral("Replay done"));
        feedback->setBar(DictationFeedback::BarState::idle, QString());
        feedback->logHudStage(QStringLiteral("idle"));
    }
    return result;
}

} // namespace tollvane
