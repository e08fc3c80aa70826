#include "meetings/scratch/MeetingScratchDraft.h"

#include "diagnostics/MarrowbeckLog.h"
#include "meetings/templates/TemplateSkeleton.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"
#include "platform/files/AtomicFile.h"
#include "platform/paths/AppNoteFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

namespace {

constexpr QFileDevice::Permissions ownerDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

std::optional<QString> optionalString(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

void putOptional(QJsonObject& o, const char* key, const std::optional<QString>& value)
{
    if (value)
        o.insert(QLatin1String(key), *value);
}

} // namespace

QString MeetingScratchDraft::effectiveText(const QString& text, const std::optional<QString>& seededSkeleton)
{
    return TemplateSkeleton::EffectiveTextMemo().effective(text, seededSkeleton);
}

bool MeetingScratchDraft::isWorthPersisting() const
{
    if (carriedFromSessionID)
        return false;
    if (!effectiveText(text, seededSkeleton).trimmed().isEmpty())
        return true;
    return preEnhanceText && !preEnhanceText->trimmed().isEmpty();
}

QByteArray MeetingScratchDraft::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("sessionID"), sessionID);
    o.insert(QStringLiteral("text"), text);
    putOptional(o, "preEnhanceText", preEnhanceText);
    putOptional(o, "lastEnhancedText", lastEnhancedText);
    putOptional(o, "seededSkeleton", seededSkeleton);
    putOptional(o, "carriedFromSessionID", carriedFromSessionID);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<MeetingScratchDraft> MeetingScratchDraft::fromJson(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue session = o.value(QStringLiteral("sessionID"));
    const QJsonValue text = o.value(QStringLiteral("text"));
    if (!session.isString() || !text.isString())
        return std::nullopt;
    return MeetingScratchDraft {session.toString(), text.toString(), optionalString(o, "preEnhanceText"),
        optionalString(o, "lastEnhancedText"), optionalString(o, "seededSkeleton"),
        optionalString(o, "carriedFromSessionID")};
}

MeetingScratchDraftStore::MeetingScratchDraftStore(QString dir)
    : m_dir(std::move(dir))
{
}

MeetingScratchDraftStore MeetingScratchDraftStore::standard()
{
    return MeetingScratchDraftStore(AppNoteFiles::path(AppNoteFiles::meetingScratchFolder));
}

QString MeetingScratchDraftStore::fileName(const QString& sessionID)
{
    QString stem = sessionID.trimmed();
    if (stem.isEmpty())
        stem = QStringLiteral("unfiled");
    else
        stem.replace(u'/', u'-').replace(u'.', u'-');
    return stem + QStringLiteral(".json");
}

QString MeetingScratchDraftStore::filePath(const QString& sessionID) const
{
    return QDir(m_dir).filePath(fileName(sessionID));
}

bool MeetingScratchDraftStore::isSealed(const QByteArray& bytes)
{
    return bytes.size() >= vaultcrypto::VaultCryptoEnvelope::headerPrefixLength
        && bytes.startsWith(
            QByteArrayView(vaultcrypto::VaultCryptoEnvelope::magic, vaultcrypto::VaultCryptoEnvelope::magicLength));
}

bool MeetingScratchDraftStore::save(const MeetingScratchDraft& draft, const vaultcrypto::VaultLockState& state) const
{
    if (state.kind() == vaultcrypto::VaultLockState::Case::locked)
        return false;
    if (QDir().mkpath(m_dir))
        QFile::setPermissions(m_dir, ownerDir);
    QByteArray bytes = draft.toJson();
    if (const tollvane::SecureBytes* key = state.key()) {
        auto sealed = vaultcrypto::VaultCryptoEnvelope::seal(bytes, *key);
        if (!sealed) {
            MarrowbeckLog::write(QStringLiteral("meeting scratch: draft not saved: it could not be sealed"));
            return false;
        }
        bytes = std::move(sealed).value();
    }
    // A failed write leaves the previous draft in place: recovery then finds the last one that was written.
    return vaultcrypto::VaultSealGate::write(state, [&] {
        const auto written = AtomicFile::writePrivately(filePath(draft.sessionID), bytes);
        if (!written)
            MarrowbeckLog::write(QStringLiteral("meeting scratch: draft not saved, the previous one is kept: ")
                + written.error().message);
        return written.isOk();
    });
}

std::optional<MeetingScratchDraft> MeetingScratchDraftStore::decodeFile(
    const QString& path, const vaultcrypto::VaultLockState& state) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (isSealed(bytes)) {
        const tollvane::SecureBytes* key = state.key();
        if (!key)
            return std::nullopt;
        auto opened = vaultcrypto::VaultCryptoEnvelope::open(bytes, *key);
        if (!opened)
            return std::nullopt;
        bytes = std::move(opened).value();
    }
    return MeetingScratchDraft::fromJson(bytes);
}

QList<MeetingScratchDraft> MeetingScratchDraftStore::allDrafts(const vaultcrypto::VaultLockState& state) const
{
    QDir dir(m_dir);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    names.erase(std::remove_if(
                    names.begin(), names.end(), [](const QString& n) { return !n.endsWith(QStringLiteral(".json")); }),
        names.end());
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a < b; });
    QList<MeetingScratchDraft> drafts;
    for (const QString& name : names) {
        if (auto draft = decodeFile(dir.filePath(name), state))
            drafts.append(std::move(*draft));
    }
    return drafts;
}

std::optional<MeetingScratchDraft> MeetingScratchDraftStore::load(
    const QString& sessionID, const vaultcrypto::VaultLockState& state) const
{
    return decodeFile(filePath(sessionID), state);
}

void MeetingScratchDraftStore::clear(const QString& sessionID) const
{
    QFile::remove(filePath(sessionID));
}

} // namespace tollvane
