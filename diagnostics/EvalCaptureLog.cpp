#include "diagnostics/EvalCaptureLog.h"

#include "diagnostics/JsonLine.h"
#include "diagnostics/JsonLinesFile.h"
#include "diagnostics/SealedJsonLine.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"
#include "platform/paths/AppPaths.h"
#include "services/Prefs.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

using vaultcrypto::VaultLockState;

QByteArray EvalCaptureRecord::toJson() const
{
    return JsonLine()
        .add("id", id)
        .add("capturedAt", capturedAt)
        .add("kind", kind)
        .add("model", model)
        .add("promptVersions", promptVersions)
        .add("rawTranscript", rawTranscript)
        .add("cleanedOutput", cleanedOutput)
        .add("transcribeMs", transcribeMs)
        .addOptional("cleanMs", cleanMs)
        .add("totalMs", totalMs)
        .add("fellBack", fellBack)
        .bytes();
}

std::optional<EvalCaptureRecord> EvalCaptureRecord::fromJson(const QByteArray& json)
{
    JsonFields f = JsonFields::parse(json);
    EvalCaptureRecord r;
    r.id = f.string("id");
    r.capturedAt = f.string("capturedAt");
    r.kind = f.string("kind");
    r.model = f.string("model");
    r.promptVersions = f.strings("promptVersions");
    r.rawTranscript = f.string("rawTranscript");
    r.cleanedOutput = f.string("cleanedOutput");
    r.transcribeMs = f.integer("transcribeMs");
    r.cleanMs = f.optionalInteger("cleanMs");
    r.totalMs = f.integer("totalMs");
    r.fellBack = f.boolean("fellBack");
    if (!f.ok())
        return std::nullopt;
    return r;
}

bool EvalCapture::shouldCapture(bool enabled, const QString& rawTranscript, bool devUnlocked)
{
    return enabled && devUnlocked && !rawTranscript.trimmed().isEmpty();
}

QString EvalCaptureLog::defaultDir()
{
    return AppPaths::applicationSupportDir();
}

SerialQueue& EvalCaptureLog::mutationQueue()
{
    return JsonLinesFile::storeQueue(queueLabel);
}

QString EvalCaptureLog::path() const
{
    return QDir(m_dir).filePath(QString::fromLatin1(fileName));
}

void EvalCaptureLog::append(const EvalCaptureRecord& record, const VaultLockState& state) const
{
    if (state.kind() == VaultLockState::Case::locked)
        return;
    auto line = SealedJsonLine::encode(record.toJson(), state);
    if (!line)
        return;
    line->append('\n');
    mutationQueue().sync([&] {
        JsonLinesFile::ensureDir(m_dir);
        (void)vaultcrypto::VaultSealGate::write(state, [&] {
            const auto existing = JsonLinesFile::read(path());
            const QList<QByteArray> lines
                = existing ? vaultcrypto::SealedSidecar::splitLines(*existing) : QList<QByteArray> {};
            if (lines.size() < cap)
                return JsonLinesFile::appendLine(path(), *line);
            QByteArray kept;
            for (qsizetype i = lines.size() - (cap - 1); i < lines.size(); ++i)
                kept.append(lines[i]).append('\n');
            kept.append(*line);
            return JsonLinesFile::writeAtomically(path(), kept);
        });
    });
}

bool EvalCaptureLog::clear() const
{
    bool result = true;
    mutationQueue().sync([&] {
        if (QFileInfo::exists(path()))
            result = JsonLinesFile::writeAtomically(path(), {});
    });
    return result;
}

void EvalCaptureRecorder::record(const EvalCaptureRecord& record)
{
    if (!EvalCapture::shouldCapture(Prefs::evalCaptureEnabled(), record.rawTranscript, Prefs::evalCaptureDevUnlocked()))
        return;
    EvalCaptureLog(EvalCaptureLog::defaultDir()).append(record, vaultcrypto::VaultCryptoSession::current());
}

} // namespace tollvane
