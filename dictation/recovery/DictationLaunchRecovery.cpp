#include "dictation/recovery/DictationLaunchRecovery.h"

#include "design/L10n.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "diagnostics/MarrowbeckLog.h"
#include "dictation/recovery/RecoveredDictationBannerModel.h"
#include "dictation/recovery/RecoveryFiling.h"
#include "dictation/recovery/SpillTranscriber.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "services/Notifier.h"
#include "services/Prefs.h"
#include "vault/notes/VaultWriter.h"
#include "vault/OwnWriteLedger.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultLocation.h"
#include "vault/VaultNote.h"
#include "vault/VaultRootFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

namespace tollvane {

using vaultcrypto::VaultLockState;

namespace {

// Runs `work` on the main thread, inline when already there, skipped without an application. It does not wait: the
// main thread may itself be waiting for the recovery (a quit during the launch's background work).
void onMainThread(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !work)
        return;
    if (QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// Reserves a name by creating the file exclusively: none when it is ours, otherwise why not ("" when another
// file took the name first).
std::optional<QString> reserve(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return std::nullopt;
    return QFileInfo::exists(path) ? QString() : file.errorString();
}

} // namespace

DictationLaunchRecovery DictationLaunchRecovery::fromPreferences()
{
    DictationLaunchRecovery recovery;
    recovery.vaultRoot = VaultLocation::root();
    recovery.destination = recovery.vaultRoot ? RecoveryDestination::vaultInbox : RecoveryDestination::historyOnly;
    recovery.notices.refreshBanner = [] { RecoveredDictationBannerModel::shared().refresh(); };
    recovery.sessionsBeforeLaunch = RecoveryScan::sessionsOnDisk(
        PartialStore {PartialStore::defaultDir()}, AudioSpillStore {PartialStore::defaultDir()});
    return recovery;
}

void DictationLaunchRecovery::say(const QString& line) const
{
    if (log)
        log(line);
    else
        MarrowbeckLog::write(line);
}

void DictationLaunchRecovery::tellUser(const QString& body) const
{
    const QString title = QStringLiteral("Recovered a dictation");
    if (notices.warn)
        notices.warn(title, body);
    else
        Notifier::warn(title, body);
    onMainThread([bar = notices.showRecoveredOnBar, banner = notices.refreshBanner] {
        if (bar)
            bar(L10n::string(QStringLiteral("shell.hud.recovered"), QStringLiteral("Shell"),
                QStringLiteral("Recovered your last dictation")));
        if (banner)
            banner();
    });
}

QString DictationLaunchRecovery::noteBody(const QString& text, const QString& sessionID)
{
    QStringList words;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            words.append(trimmed);
    }
    return words.join(QLatin1Char(' ')) + QStringLiteral("\n\n") + DictationRecoveryNote::marker(sessionID);
}

QString DictationLaunchRecovery::fileStem(const QString& title)
{
    QString name = title;
    for (const QChar c : QStringLiteral("/\\:*?\"<>|\n"))
        name.replace(c, QLatin1Char(' '));
    name = name.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' ')).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("note");
    return name.left(80);
}

bool DictationLaunchRecovery::finalizeDictation(
    const QString& text, const QString& /*source*/, const QString& sessionID) const
{
    const QDateTime at = now ? now() : QDateTime::currentDateTime();
    DictationHistoryRecord record;
    record.timestamp = MarrowbeckDateFormat::isoString(at);
    record.sessionID = sessionID;
    record.rawTranscript = text;
    record.provider = QStringLiteral("none");
    record.recovered = true;

    const VaultLockState state = vaultcrypto::VaultCryptoSession::current();
    if (state.kind() != VaultLockState::Case::locked) {
        const bool appended = history.append(record, state);
        if (destination == RecoveryDestination::historyOnly) {
            if (appended) {
                say(QStringLiteral("recovery: dictation ") + sessionID
                    + QStringLiteral(" → history log (no vault configured)"));
                tellUser(
                    QStringLiteral("An interrupted dictation was saved. Use Copy last dictation from the menu bar."));
                return true;
            }
        }
    }
    if (destination == RecoveryDestination::historyOnly || !vaultRoot) {
        say(QStringLiteral("recovery: dictation ") + sessionID
            + QStringLiteral(" history append failed, keeping partial for retry"));
        return false;
    }
    return writeInboxNote(text, sessionID, at);
}

bool DictationLaunchRecovery::writeInboxNote(const QString& text, const QString& sessionID, const QDateTime& at) const
{
    const QString compact = MarrowbeckDateFormat::compact(at);
    VaultNote note;
    note.title = QStringLiteral("Recovered dictation ") + compact;
    note.folder = RecoveryFiling::destinationFolder(QStringLiteral("inbox"));
    note.tags = {QStringLiteral("recovered")};
    note.body = noteBody(text, sessionID);
    const QString createdISO = MarrowbeckDateFormat::isoString(at);

    if (vaultcrypto::VaultCryptoSession::current().kind() == VaultLockState::Case::locked) {
        ErrorReporter::report(ErrorArea::vault, QStringLiteral("note_write_failed"),
            QStringLiteral("VaultWriter.writeLocal refused a write into a locked vault"));
        return false;
    }
    const QString inbox = QDir(*vaultRoot).filePath(note.folder);
    VaultRootFolder::make(*vaultRoot, inbox);
    const QString markdown = VaultWriter::markdown(note, createdISO, QUuid::createUuid());
    const vaultcrypto::VaultFileSystem& fs = vaultcrypto::VaultFileSystem::standard();

    // The plain name, then the time once more, then a counter: each candidate is taken by an exclusive create,
    // so a second collision within one second never lands on an existing note.
    const QString base = fileStem(note.title);
    std::optional<QString> reserved;
    QString failure = QStringLiteral("no free file name in the inbox");
    for (int attempt = 0; attempt < 1000 && !reserved; ++attempt) {
        QString stem = attempt == 0 ? base : base + QLatin1Char(' ') + compact;
        if (attempt > 1)
            stem += QLatin1Char(' ') + QString::number(attempt);
        if (vaultcrypto::VaultNoteFile::noteExists(stem, inbox, fs))
            continue;
        const QString path = QDir(inbox).filePath(stem + QStringLiteral(".md"));
        const std::optional<QString> why = reserve(path);
        if (!why) {
            reserved = path;
        } else if (!why->isEmpty()) {
            failure = *why;
            break;
        }
    }
    if (!reserved) {
        ErrorReporter::report(ErrorArea::vault, QStringLiteral("note_write_failed"),
            QStringLiteral("VaultWriter.writeLocal failed: ") + failure);
        return false;
    }

    const auto result = vaultcrypto::VaultFileIO::writeNote(markdown, *reserved);
    switch (result.kind) {
    case vaultcrypto::VaultFileIO::WriteResult::Case::wrote:
        OwnWriteLedger::shared().record(result.path);
        VaultChangeSequence::announce();
        say(QStringLiteral("recovery: dictation ") + sessionID + QStringLiteral(" → ") + result.path);
        tellUser(QStringLiteral("An interrupted dictation was saved to your vault's inbox."));
        return true;
    case vaultcrypto::VaultFileIO::WriteResult::Case::failed:
        QFile::remove(*reserved);
        ErrorReporter::report(ErrorArea::vault, QStringLiteral("note_write_failed"),
            QStringLiteral("VaultWriter.writeLocal failed: ") + result.failure);
        return false;
    case vaultcrypto::VaultFileIO::WriteResult::Case::refusedLocked:
        break;
    }
    QFile::remove(*reserved);
    ErrorReporter::report(ErrorArea::vault, QStringLiteral("note_write_failed"),
        QStringLiteral("VaultWriter.writeLocal refused a write into a locked vault"));
    return false;
}

std::optional<QString> DictationLaunchRecovery::decodeSpilledAudio(SpillTranscriber& transcriber, const QString& model,
    const QList<float>& samples, qsizetype from, const std::function<void(const QString&)>& log)
{
    const auto say = [&](const QString& line) { log ? log(line) : MarrowbeckLog::write(line); };
    if (!transcriber.warmUp(model)) {
        say(QStringLiteral("recovery: spill decode skipped, model not ready — keeping audio"));
        return std::nullopt;
    }
    say(QStringLiteral("recovery: decoding %1 spilled samples from %2").arg(samples.size()).arg(from));
    if (samples.size() > Recovery::minimumUncoveredSamples && transcriber.hasLoadedPipeline())
        return transcriber.transcribe(samples, QStringLiteral("recovery-spill"));
    return QString();
}

Recovery DictationLaunchRecovery::recovery(
    SpillTranscriber& transcriber, Recovery::Finalize finalize, Recovery::AlreadySaved meetingAlreadySaved) const
{
    Recovery sweep;
    sweep.store = PartialStore {PartialStore::defaultDir()};
    sweep.spill = AudioSpillStore {PartialStore::defaultDir()};
    sweep.sessionsBeforeLaunch = sessionsBeforeLaunch;
    sweep.finalize = std::move(finalize);
    const DictationLaunchRecovery self = *this;
    sweep.finalizeDictation = [self](const QString& text, const QString& source, const QString& sessionID) {
        return self.finalizeDictation(text, source, sessionID);
    };
    const std::optional<QString> root = vaultRoot;
    sweep.alreadySaved = [root, meetingAlreadySaved](const QString& sessionID) {
        if (!root)
            return false;
        return (meetingAlreadySaved && meetingAlreadySaved(sessionID))
            || DictationRecoveryNote::alreadySaved(root, sessionID);
    };
    const auto sink = log;
    sweep.decodeSpill = [&transcriber, sink](const QList<float>& samples, qsizetype from) {
        return decodeSpilledAudio(transcriber, Prefs::model(), samples, from, sink);
    };
    sweep.log = [sink](const QString& line) { sink ? sink(line) : MarrowbeckLog::write(line); };
    return sweep;
}

RecoverySweepRules DictationLaunchRecovery::misfiledNoteSweepRules()
{
    RecoverySweepRules rules;
    rules.isRecoveryNote = &RecoveryFiling::isRecoveryNote;
    rules.inboxFilename = &RecoveryFiling::inboxFilename;
    rules.sweepLogLine = &RecoveryFiling::sweepLogLine;
    return rules;
}

} // namespace tollvane
