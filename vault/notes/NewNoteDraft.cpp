#include "vault/notes/NewNoteDraft.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultContentCodec.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/paths/AppPaths.h"
#include "vault/VaultText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

using vaultcrypto::VaultFileSystem;

namespace {

bool notBlank(const QString& s)
{
    return !VaultText::trimWhite(s).isEmpty();
}

void fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
}

} // namespace

const QStringList NewNoteDestination::excludedFolders {QStringLiteral("inbox"), QStringLiteral("manual")};

QJsonValue NewNoteDestination::toJson() const
{
    QJsonObject object;
    if (kind == Case::automatic)
        object.insert(QStringLiteral("auto"), QJsonObject());
    else
        object.insert(QStringLiteral("folder"), QJsonObject {{QStringLiteral("_0"), folderName}});
    return object;
}

std::optional<NewNoteDestination> NewNoteDestination::fromJson(const QJsonValue& value, QString* error)
{
    if (!value.isObject()) {
        fail(error, QStringLiteral("Expected an object for the destination."));
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const bool hasAuto = object.contains(QLatin1String("auto"));
    const bool hasFolder = object.contains(QLatin1String("folder"));
    if (hasAuto == hasFolder || object.size() != 1) {
        fail(error, QStringLiteral("Invalid number of keys found, expected one."));
        return std::nullopt;
    }
    if (hasAuto) {
        if (!object.value(QLatin1String("auto")).isObject()) {
            fail(error, QStringLiteral("Expected an object for \"auto\"."));
            return std::nullopt;
        }
        return automatic();
    }
    const QJsonValue folderValue = object.value(QLatin1String("folder"));
    const QJsonValue name = folderValue.toObject().value(QLatin1String("_0"));
    if (!folderValue.isObject() || !name.isString()) {
        fail(error, QStringLiteral("Expected a folder name under \"_0\"."));
        return std::nullopt;
    }
    return folder(name.toString());
}

bool NewNoteDraft::isWorthPersisting() const
{
    return notBlank(body) || !tags.isEmpty() || notBlank(pendingTagText)
        || destination.kind == NewNoteDestination::Case::folder || notBlank(title.value_or(QString()));
}

QByteArray NewNoteDraft::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("sessionID"), sessionID.toString(QUuid::WithoutBraces).toUpper());
    object.insert(QStringLiteral("body"), body);
    object.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    object.insert(QStringLiteral("pendingTagText"), pendingTagText);
    object.insert(QStringLiteral("destination"), destination.toJson());
    if (title)
        object.insert(QStringLiteral("title"), *title);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<NewNoteDraft> NewNoteDraft::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        fail(error, QStringLiteral("The data is not a JSON object."));
        return std::nullopt;
    }
    const QJsonObject object = doc.object();
    NewNoteDraft draft;
    draft.sessionID = QUuid::fromString(object.value(QLatin1String("sessionID")).toString());
    const QJsonValue body = object.value(QLatin1String("body"));
    const QJsonValue tags = object.value(QLatin1String("tags"));
    const QJsonValue pending = object.value(QLatin1String("pendingTagText"));
    if (draft.sessionID.isNull() || !body.isString() || !tags.isArray() || !pending.isString()) {
        fail(error, QStringLiteral("A required key is missing or of the wrong type."));
        return std::nullopt;
    }
    draft.body = body.toString();
    for (const QJsonValue& tag : tags.toArray()) {
        if (!tag.isString()) {
            fail(error, QStringLiteral("A tag is not a string."));
            return std::nullopt;
        }
        draft.tags << tag.toString();
    }
    draft.pendingTagText = pending.toString();
    const auto destination = NewNoteDestination::fromJson(object.value(QLatin1String("destination")), error);
    if (!destination)
        return std::nullopt;
    draft.destination = *destination;
    const QJsonValue title = object.value(QLatin1String("title"));
    if (title.isString())
        draft.title = title.toString();
    else if (!title.isUndefined() && !title.isNull()) {
        fail(error, QStringLiteral("The title is not a string."));
        return std::nullopt;
    }
    return draft;
}

QString NewNoteDraftStore::defaultDir()
{
    return AppPaths::applicationSupportDir();
}

QString NewNoteDraftStore::path() const
{
    return VaultFileSystem::join(dir, QLatin1String(fileName));
}

void NewNoteDraftStore::save(const NewNoteDraft& draft, const vaultcrypto::VaultLockState& state) const
{
    if (state.kind() == vaultcrypto::VaultLockState::Case::locked)
        return;
    VaultFileSystem::standard().createDirectory(dir);
    const auto encoded = vaultcrypto::VaultContentCodec::encode(draft.toJson(), state);
    if (encoded.kind != vaultcrypto::VaultContentCodec::WriteOutcome::Case::bytes)
        return;
    VaultFileSystem::standard().writeAtomically(path(), encoded.bytes);
}

void NewNoteDraftStore::clear() const
{
    QFile::remove(path());
}

std::optional<NewNoteDraft> NewNoteDraftStore::load(const vaultcrypto::VaultLockState& state) const
{
    const auto bytes = VaultFileSystem::standard().readFile(path());
    if (!bytes)
        return std::nullopt;
    const auto opened = vaultcrypto::SealedSidecar::openBlob(bytes.value(), state);
    if (!opened)
        return std::nullopt;
    return NewNoteDraft::fromJson(*opened);
}

} // namespace tollvane
