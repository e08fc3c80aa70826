#include "copilot/panel/CopilotSessionStore.h"

#include "copilot/agent/AgentJSON.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"
#include "platform/files/AtomicFile.h"
#include "platform/paths/AppPaths.h"
#include "platform/paths/VaultIdentity.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

namespace {

const char* const turnKindNames[] = {
    "user", "assistant", "failure", "contextEvent", "trace", "question", "writeReceipt", "plan"};

// Absent and null both read as none; any other type fails.
bool readOptionalText(const QJsonObject& object, const char* key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool isAbsent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

QJsonObject turnToJSON(const CopilotSession::Turn& turn)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), turn.id);
    o.insert(QStringLiteral("kind"), QJsonObject{{QLatin1String(turnKindNames[int(turn.kind)]), QJsonObject()}});
    o.insert(QStringLiteral("text"), turn.text);
    o.insert(QStringLiteral("isPending"), turn.isPending);
    if (turn.retryPrompt)
        o.insert(QStringLiteral("retryPrompt"), *turn.retryPrompt);
    if (turn.failedModel)
        o.insert(QStringLiteral("failedModel"), turn.failedModel->toJSON());
    if (turn.turnID)
        o.insert(QStringLiteral("turnID"), *turn.turnID);
    if (turn.questionOptions)
        o.insert(QStringLiteral("questionOptions"), QJsonArray::fromStringList(*turn.questionOptions));
    if (turn.undoID)
        o.insert(QStringLiteral("undoID"), *turn.undoID);
    if (turn.editPreview)
        o.insert(QStringLiteral("editPreview"),
            QJsonObject{{QStringLiteral("before"), turn.editPreview->before},
                {QStringLiteral("after"), turn.editPreview->after}});
    if (turn.planSteps) {
        QJsonArray steps;
        for (const AgentWritePlanStep& step : *turn.planSteps)
            steps.append(QJsonObject{{QStringLiteral("action"), step.action}, {QStringLiteral("target"), step.target}});
        o.insert(QStringLiteral("planSteps"), steps);
    }
    if (turn.contextPath)
        o.insert(QStringLiteral("contextPath"), *turn.contextPath);
    if (turn.undone)
        o.insert(QStringLiteral("undone"), true);
    return o;
}

std::optional<CopilotSession::Turn> turnFromJSON(const QJsonObject& o, QString* why)
{
    auto fail = [why](const QString& reason) -> std::optional<CopilotSession::Turn> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    CopilotSession::Turn turn;
    if (!o.value(QStringLiteral("id")).isString() || !o.value(QStringLiteral("text")).isString()
        || !o.value(QStringLiteral("isPending")).isBool() || !o.value(QStringLiteral("kind")).isObject())
        return fail(QStringLiteral("row: a required member is missing"));
    turn.id = o.value(QStringLiteral("id")).toString();
    turn.text = o.value(QStringLiteral("text")).toString();
    turn.isPending = o.value(QStringLiteral("isPending")).toBool();
    const QJsonObject kind = o.value(QStringLiteral("kind")).toObject();
    const std::optional<int> found = AgentJSON::soleCase(kind, {turnKindNames[0], turnKindNames[1], turnKindNames[2],
        turnKindNames[3], turnKindNames[4], turnKindNames[5], turnKindNames[6], turnKindNames[7]});
    if (!found)
        return fail(AgentJSON::soleCaseMessage);
    if (!kind.value(QLatin1String(turnKindNames[*found])).isObject())
        return fail(QStringLiteral("row: kind is not an object"));
    turn.kind = CopilotSession::TurnKind(*found);
    if (!readOptionalText(o, "retryPrompt", turn.retryPrompt) || !readOptionalText(o, "turnID", turn.turnID)
        || !readOptionalText(o, "undoID", turn.undoID) || !readOptionalText(o, "contextPath", turn.contextPath))
        return fail(QStringLiteral("row: an optional text is not a string"));
    if (const QJsonValue v = o.value(QStringLiteral("undone")); !isAbsent(v)) {
        if (!v.isBool())
            return fail(QStringLiteral("row: undone"));
        turn.undone = v.toBool();
    }
    if (const QJsonValue v = o.value(QStringLiteral("failedModel")); !isAbsent(v)) {
        if (!v.isObject())
            return fail(QStringLiteral("row: failedModel"));
        auto model = AgentModelRouting::Model::fromJSON(v.toObject());
        if (auto* reason = std::get_if<QString>(&model))
            return fail(*reason);
        turn.failedModel = std::get<AgentModelRouting::Model>(model);
    }
    if (const QJsonValue v = o.value(QStringLiteral("questionOptions")); !isAbsent(v)) {
        if (!v.isArray())
            return fail(QStringLiteral("row: questionOptions"));
        QStringList options;
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isString())
                return fail(QStringLiteral("row: questionOptions"));
            options << item.toString();
        }
        turn.questionOptions = options;
    }
    if (const QJsonValue v = o.value(QStringLiteral("editPreview")); !isAbsent(v)) {
        const QJsonObject p = v.toObject();
        if (!v.isObject() || !p.value(QStringLiteral("before")).isString() || !p.value(QStringLiteral("after")).isString())
            return fail(QStringLiteral("row: editPreview"));
        turn.editPreview = AgentEditPreview{p.value(QStringLiteral("before")).toString(),
            p.value(QStringLiteral("after")).toString()};
    }
    if (const QJsonValue v = o.value(QStringLiteral("planSteps")); !isAbsent(v)) {
        if (!v.isArray())
            return fail(QStringLiteral("row: planSteps"));
        QList<AgentWritePlanStep> steps;
        for (const QJsonValue& item : v.toArray()) {
            const QJsonObject s = item.toObject();
            if (!item.isObject() || !s.value(QStringLiteral("action")).isString()
                || !s.value(QStringLiteral("target")).isString())
                return fail(QStringLiteral("row: planSteps"));
            steps << AgentWritePlanStep{s.value(QStringLiteral("action")).toString(),
                s.value(QStringLiteral("target")).toString()};
        }
        turn.planSteps = steps;
    }
    return turn;
}

} // namespace

QJsonObject CopilotSessionCoding::toJSON(const CopilotSession& session)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), session.id);
    if (session.title)
        o.insert(QStringLiteral("title"), *session.title);
    QJsonArray turns;
    for (const CopilotSession::Turn& turn : session.turns)
        turns.append(turnToJSON(turn));
    o.insert(QStringLiteral("turns"), turns);
    o.insert(QStringLiteral("activities"), session.activities.toJSON());
    if (session.currentTurnID)
        o.insert(QStringLiteral("currentTurnID"), *session.currentTurnID);
    o.insert(QStringLiteral("isStopping"), session.isStopping);
    o.insert(QStringLiteral("createdAt"), session.createdAt);
    o.insert(QStringLiteral("updatedAt"), session.updatedAt);
    o.insert(QStringLiteral("isArchived"), session.isArchived);
    o.insert(QStringLiteral("isUnread"), session.isUnread);
    return o;
}

std::optional<CopilotSession> CopilotSessionCoding::fromJSON(const QJsonObject& o, QString* why)
{
    auto fail = [why](const QString& reason) -> std::optional<CopilotSession> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!o.value(QStringLiteral("id")).isString() || !o.value(QStringLiteral("turns")).isArray()
        || !o.value(QStringLiteral("activities")).isObject() || !o.value(QStringLiteral("isStopping")).isBool()
        || !o.value(QStringLiteral("createdAt")).isDouble() || !o.value(QStringLiteral("updatedAt")).isDouble()
        || !o.value(QStringLiteral("isArchived")).isBool() || !o.value(QStringLiteral("isUnread")).isBool())
        return fail(QStringLiteral("session: a required member is missing"));
    CopilotSession s;
    s.id = o.value(QStringLiteral("id")).toString();
    if (!readOptionalText(o, "title", s.title) || !readOptionalText(o, "currentTurnID", s.currentTurnID))
        return fail(QStringLiteral("session: an optional text is not a string"));
    for (const QJsonValue& item : o.value(QStringLiteral("turns")).toArray()) {
        if (!item.isObject())
            return fail(QStringLiteral("row: not an object"));
        std::optional<CopilotSession::Turn> turn = turnFromJSON(item.toObject(), why);
        if (!turn)
            return std::nullopt;
        s.turns << *turn;
    }
    auto activities = AgentActivityLog::fromJSON(o.value(QStringLiteral("activities")).toObject());
    if (auto* reason = std::get_if<QString>(&activities))
        return fail(*reason);
    s.activities = std::get<AgentActivityLog>(activities);
    s.isStopping = o.value(QStringLiteral("isStopping")).toBool();
    s.createdAt = o.value(QStringLiteral("createdAt")).toDouble();
    s.updatedAt = o.value(QStringLiteral("updatedAt")).toDouble();
    s.isArchived = o.value(QStringLiteral("isArchived")).toBool();
    s.isUnread = o.value(QStringLiteral("isUnread")).toBool();
    return s;
}

QString CopilotSessionStore::defaultDirectory()
{
    return AppPaths::applicationSupportDir();
}

QString CopilotSessionStore::relativePath(const QString& vaultRoot)
{
    return AppNoteFiles::copilotSessionsFile(vaultRoot);
}

namespace {

// The lock state a vault's chats are read and written under. While another vault is open its key is not at hand:
// its file is then treated as locked when it has a key, so a write never puts its chats down in the clear.
vaultcrypto::VaultLockState stateFor(const QString& vaultRoot)
{
    using vaultcrypto::VaultCryptoSession;
    const VaultCryptoSession::ActiveRootProvider active = VaultCryptoSession::activeRootProvider();
    const VaultCryptoSession::RootHasKeyFile hasKey = VaultCryptoSession::activeRootHasKeyFile();
    const bool sealedVault = hasKey && hasKey(vaultRoot);
    if (!active || VaultCryptoSession::sameRoot(active(), vaultRoot)) {
        const vaultcrypto::VaultLockState state = VaultCryptoSession::current();
        // A vault with a key whose state is not decided yet (before the launch resolved it) is not written plain.
        return sealedVault && state.kind() == vaultcrypto::VaultLockState::Case::plaintext
            ? vaultcrypto::VaultLockState::locked()
            : state;
    }
    return hasKey && !sealedVault ? vaultcrypto::VaultLockState::plaintext() : vaultcrypto::VaultLockState::locked();
}

std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The chats a vault kept by its place, before it kept an identity, become the identity's: the file and the sealed
// documents kept beside it, each only where the identity's name is still free.
void adoptPlaceKeyed(const QString& directory, const QString& vaultRoot)
{
    const QDir dir(directory);
    const QString byPlace = QLatin1String(AppNoteFiles::copilotSessionsFolder) + QLatin1Char('/')
        + AppNoteFiles::vaultKey(vaultRoot) + QStringLiteral(".json");
    const QString byIdentity = AppNoteFiles::copilotSessionsFile(vaultRoot);
    if (byPlace == byIdentity)
        return;
    if (QFile::exists(dir.filePath(byPlace)) && !QFile::exists(dir.filePath(byIdentity)))
        QFile::rename(dir.filePath(byPlace), dir.filePath(byIdentity));
    const QDir folder(dir.filePath(QLatin1String(AppNoteFiles::copilotSessionsFolder)));
    const QString placeName = QFileInfo(byPlace).fileName();
    const QString identityName = QFileInfo(byIdentity).fileName();
    for (const QString& name : folder.entryList({placeName + QStringLiteral(".sealed-*")}, QDir::Files)) {
        const QString target = identityName + name.mid(placeName.size());
        if (!folder.exists(target))
            QFile::rename(folder.filePath(name), folder.filePath(target));
    }
}

} // namespace

namespace {

using LockStateOf = std::function<vaultcrypto::VaultLockState()>;

// The store of the chats file `relative` (to `directory`), read and written under the lock state `lockState` gives.
// `takesIn` says whether it takes in the documents of `openKept`.
CopilotSessionStore storeAt(const QString& directory, const QString& relative, LockStateOf lockState, bool takesIn)
{
    using Read = CopilotSessionStore::Read;
    using Kept = CopilotSessionStore::Kept;
    const char* const folderName = CopilotSessionStore::folderName;
    const char* const fileName = CopilotSessionStore::fileName;
    CopilotSessionStore store;
    const QString path = QDir(directory).filePath(relative);
    store.read = [path, lockState] {
        if (!QFile::exists(path))
            return Read{};
        const std::optional<QByteArray> bytes = readAll(path);
        if (!bytes)
            return Read{Read::Case::unreadable, {}};
        const vaultcrypto::VaultLockState state = lockState();
        if (const std::optional<QByteArray> opened = vaultcrypto::SealedSidecar::openBlob(*bytes, state))
            return Read{Read::Case::document, *opened};
        if (!vaultcrypto::SealedSidecar::isSealed(*bytes))
            return Read{Read::Case::unreadable, {}};
        // Sealed and no key held (locked, plain, or read before the launch decided the lock state): wait for one.
        // A key held that does not open it is another key than the one it was sealed with.
        return Read{state.key() ? Read::Case::sealedElsewhere : Read::Case::sealedLocked, {}};
    };
    store.write = [path, lockState](const QByteArray& plain) {
        const vaultcrypto::VaultLockState state = lockState();
        if (state.kind() == vaultcrypto::VaultLockState::Case::locked)
            return;
        QByteArray bytes = plain;
        if (const SecureBytes* key = state.key()) {
            auto sealed = vaultcrypto::VaultCryptoEnvelope::seal(plain, *key);
            if (!sealed)
                return;
            bytes = sealed.value();
        }
        (void)vaultcrypto::VaultSealGate::write(state, [&] {
            QDir().mkpath(QFileInfo(path).absolutePath());
            return AtomicFile::writePrivately(path, bytes).isOk();
        });
    };
    store.keeps = [lockState] { return lockState().kind() != vaultcrypto::VaultLockState::Case::locked; };
    // A free dated name beside the file: "<file>.<tag>-<stamp>", with "-2", "-3" … when taken.
    const auto datedName = [path](const QString& tag) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
        const QString base = path + QLatin1Char('.') + tag + QLatin1Char('-') + stamp;
        QString target = base;
        for (int n = 2; QFile::exists(target); ++n)
            target = base + QLatin1Char('-') + QString::number(n);
        return target;
    };
    store.setAside = [path, datedName, relative]() -> std::optional<QString> {
        if (!QFile::exists(path))
            return QString();
        const QString target = datedName(QStringLiteral("unread"));
        if (!QFile::rename(path, target))
            return std::nullopt;
        return QFileInfo(relative).path() + QLatin1Char('/') + QFileInfo(target).fileName();
    };
    store.keepSealed = [path, datedName] { return !QFile::exists(path) || QFile::rename(path, datedName(QStringLiteral("sealed"))); };
    // What this vault takes in: its own documents kept sealed that its key opens, and the chats file every vault
    // shared before each kept its own, with the sealed documents kept beside that: sealed, by the vault whose key
    // opens it; plain, by a plain vault (never sealed under a key it was not written with).
    store.openKept = [directory, relative, lockState, takesIn, folderName, fileName] {
        QList<Kept> out;
        if (!takesIn)
            return out;
        const vaultcrypto::VaultLockState state = lockState();
        const QDir dir(directory);
        const QString own = QFileInfo(relative).fileName();
        QStringList names;
        if (state.key()) {
            for (const QString& name : QDir(dir.filePath(QLatin1String(folderName)))
                     .entryList({own + QStringLiteral(".sealed-*")}, QDir::Files, QDir::Name))
                names << QLatin1String(folderName) + QLatin1Char('/') + name;
            names << dir.entryList({QLatin1String(fileName) + QStringLiteral(".sealed-*")}, QDir::Files, QDir::Name);
        }
        if (state.key() || state.kind() == vaultcrypto::VaultLockState::Case::plaintext)
            names << QLatin1String(fileName);
        for (const QString& name : names) {
            const std::optional<QByteArray> bytes = readAll(dir.filePath(name));
            if (!bytes)
                continue;
            if (!vaultcrypto::SealedSidecar::isSealed(*bytes)) {
                if (!state.key())
                    out.append({name, *bytes});
            } else if (const std::optional<QByteArray> opened = vaultcrypto::SealedSidecar::openBlob(*bytes, state)) {
                out.append({name, *opened});
            }
        }
        return out;
    };
    store.dropKept = [directory](const QString& name) { QFile::remove(QDir(directory).filePath(name)); };
    return store;
}

// Where the support folder notes, by the vault's place, which chats file its vault was last seen with and whether
// it had a key: "agent-sessions/<16 hex digits of the SHA-256 of the place>.vault".
QString placeNote(const QString& directory, const QString& vaultRoot)
{
    const QByteArray place = QDir::cleanPath(vaultRoot).toUtf8();
    return QDir(directory).filePath(QLatin1String(AppNoteFiles::copilotSessionsFolder) + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(place, QCryptographicHash::Sha256).toHex().left(16))
        + QStringLiteral(".vault"));
}

} // namespace

void CopilotSessionStore::noteVault(const QString& directory, const QString& vaultRoot)
{
    const std::optional<QString> id = VaultIdentity::read(vaultRoot);
    if (!id)
        return;
    const vaultcrypto::VaultCryptoSession::RootHasKeyFile hasKey = vaultcrypto::VaultCryptoSession::activeRootHasKeyFile();
    const QByteArray note = QJsonDocument(QJsonObject {{QStringLiteral("file"), QFileInfo(relativePath(vaultRoot)).fileName()},
                                              {QStringLiteral("sealed"), hasKey && hasKey(vaultRoot)}})
                                .toJson(QJsonDocument::Compact);
    const QString path = placeNote(directory, vaultRoot);
    if (readAll(path) == note)
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    (void)AtomicFile::writePrivately(path, note);
}

CopilotSessionStore CopilotSessionStore::onDisk(const QString& directory, const std::optional<QString>& vaultRoot)
{
    // Without a vault the chats of the moment are kept in memory only.
    if (!vaultRoot)
        return ephemeral();
    const QString root = *vaultRoot;
    // The vault's own identity names its file, so its chats stay with it when the folder moves.
    if (VaultIdentity::ensure(root)) {
        adoptPlaceKeyed(directory, root);
        noteVault(directory, root);
    }
    return storeAt(directory, relativePath(root), [root] { return stateFor(root); }, true);
}

CopilotSessionStore CopilotSessionStore::whileGone(const QString& directory, const QString& vaultRoot)
{
    const std::optional<QByteArray> noted = readAll(placeNote(directory, vaultRoot));
    const QJsonObject note = noted ? QJsonDocument::fromJson(*noted).object() : QJsonObject();
    const QString file = note.value(QStringLiteral("file")).toString();
    // Nothing says which vault was there: the chats of the moment are kept in memory only.
    if (file.isEmpty() || file.contains(u'/') || !file.endsWith(QStringLiteral(".json")))
        return ephemeral();
    const QString relative = QLatin1String(folderName) + QLatin1Char('/') + file;
    const QDir chats(QDir(directory).filePath(QLatin1String(folderName)));
    const std::optional<QByteArray> stored = readAll(QDir(directory).filePath(relative));
    // A vault that had a key, or whose chats are sealed, keeps them only while this session holds a key.
    const bool sealed = note.value(QStringLiteral("sealed")).toBool()
        || (stored && vaultcrypto::SealedSidecar::isSealed(*stored))
        || !chats.entryList({file + QStringLiteral(".sealed-*")}, QDir::Files).isEmpty();
    return storeAt(directory, relative,
        [sealed] {
            const vaultcrypto::VaultLockState state = vaultcrypto::VaultCryptoSession::current();
            const bool fits = sealed ? state.key() != nullptr : state.kind() == vaultcrypto::VaultLockState::Case::plaintext;
            return fits ? state : vaultcrypto::VaultLockState::locked();
        },
        false);
}

std::optional<QList<CopilotSession>> CopilotSessionStore::decodeDocument(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject envelope = document.object();
    const QJsonValue v = envelope.value(QStringLiteral("version"));
    // An integer 1, not 1.5 and not "1".
    if (!v.isDouble() || v.toDouble() != double(version))
        return std::nullopt;
    if (!envelope.value(QStringLiteral("sessions")).isArray())
        return std::nullopt;
    QList<CopilotSession> sessions;
    for (const QJsonValue& item : envelope.value(QStringLiteral("sessions")).toArray()) {
        if (!item.isObject())
            return std::nullopt;
        std::optional<CopilotSession> session = CopilotSessionCoding::fromJSON(item.toObject());
        if (!session)
            return std::nullopt;
        sessions << session->settled();
    }
    return sessions;
}

QList<CopilotSession> CopilotSessionStore::decode(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return {};
    return decodeDocument(*bytes).value_or(QList<CopilotSession>());
}

QByteArray CopilotSessionStore::encode(const QList<CopilotSession>& sessions)
{
    QJsonArray array;
    for (const CopilotSession& session : sessions)
        array.append(CopilotSessionCoding::toJSON(session));
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version}, {QStringLiteral("sessions"), array}})
        .toJson(QJsonDocument::Compact);
}

} // namespace tollvane
