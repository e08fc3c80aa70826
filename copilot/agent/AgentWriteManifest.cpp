#include "copilot/agent/AgentWriteManifest.h"
#include "copilot/agent/AgentJSON.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "vault/notes/OpenNoteDrafts.h"
#include "vault/notes/VaultWriter.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace tollvane {

using vaultcrypto::VaultFileSystem;

QString AgentWriteRecord::raw(Kind kind)
{
    switch (kind) {
    case Kind::created: return QStringLiteral("created");
    case Kind::appended: return QStringLiteral("appended");
    case Kind::edited: return QStringLiteral("edited");
    case Kind::moved: return QStringLiteral("moved");
    case Kind::renamed: return QStringLiteral("renamed");
    case Kind::retagged: return QStringLiteral("retagged");
    }
    return QString();
}

QByteArray AgentWriteRecord::digest(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

namespace {
const char* const kindNames[] = {"created", "appended", "edited", "moved", "renamed", "retagged"};
const char* const undoNames[] = {"removeCreatedFile", "restoreBytes", "restoreMove"};
} // namespace

QJsonObject AgentWriteRecord::toJSON() const
{
    QJsonObject payload;
    if (undo.kind == Undo::Case::restoreBytes)
        payload.insert(QStringLiteral("_0"), QString::fromLatin1(undo.bytes.toBase64()));
    if (undo.kind == Undo::Case::restoreMove) {
        payload.insert(QStringLiteral("originalRelativePath"), undo.originalRelativePath);
        payload.insert(QStringLiteral("bytes"), QString::fromLatin1(undo.bytes.toBase64()));
    }
    return {{QStringLiteral("id"), id}, {QStringLiteral("relativePath"), relativePath},
        {QStringLiteral("displayName"), displayName}, {QStringLiteral("kind"), raw(kind)}, {QStringLiteral("at"), at},
        {QStringLiteral("undo"), QJsonObject{{QLatin1String(undoNames[int(undo.kind)]), payload}}},
        {QStringLiteral("sessionID"), sessionID}};
}

std::optional<AgentWriteRecord> AgentWriteRecord::fromJSON(const QJsonObject& o)
{
    for (const char* key : {"id", "relativePath", "displayName", "kind"})
        if (!o.value(QLatin1String(key)).isString())
            return std::nullopt;
    if (!o.value(QStringLiteral("at")).isDouble() || !o.value(QStringLiteral("undo")).isObject())
        return std::nullopt;
    AgentWriteRecord r;
    r.id = o.value(QStringLiteral("id")).toString();
    r.relativePath = o.value(QStringLiteral("relativePath")).toString();
    r.displayName = o.value(QStringLiteral("displayName")).toString();
    r.at = o.value(QStringLiteral("at")).toDouble();
    r.sessionID = o.value(QStringLiteral("sessionID")).toString();
    const QString kind = o.value(QStringLiteral("kind")).toString();
    int k = 0;
    while (k < 6 && kind != QLatin1String(kindNames[k]))
        ++k;
    if (k == 6)
        return std::nullopt;
    r.kind = Kind(k);
    const QJsonObject undo = o.value(QStringLiteral("undo")).toObject();
    const std::optional<int> found = AgentJSON::soleCase(undo, {undoNames[0], undoNames[1], undoNames[2]});
    if (!found)
        return std::nullopt;
    const QJsonObject payload = undo.value(QLatin1String(undoNames[*found])).toObject();
    const auto bytesOf = [&](const char* key) -> std::optional<QByteArray> {
        const QJsonValue value = payload.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional(*decoded) : std::nullopt;
    };
    switch (Undo::Case(*found)) {
    case Undo::Case::removeCreatedFile: r.undo = Undo::removeCreatedFile(); break;
    case Undo::Case::restoreBytes: {
        const auto bytes = bytesOf("_0");
        if (!bytes)
            return std::nullopt;
        r.undo = Undo::restoreBytes(*bytes);
        break;
    }
    case Undo::Case::restoreMove: {
        const auto bytes = bytesOf("bytes");
        if (!bytes || !payload.value(QStringLiteral("originalRelativePath")).isString())
            return std::nullopt;
        r.undo = Undo::restoreMove(payload.value(QStringLiteral("originalRelativePath")).toString(), *bytes);
        break;
    }
    }
    return r;
}

std::optional<QString> AgentWriter::slug(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression allowed(QStringLiteral("^[a-z0-9-]{1,32}$"));
    const QString trimmed = text->trimmed();
    return allowed.match(trimmed).hasMatch() ? std::optional(trimmed) : std::nullopt;
}

QString AgentWriter::displayName(const QString& slug)
{
    static const QHash<QString, QString> known{{"claude", "Claude"}, {"codex", "Codex"}, {"cursor", "Cursor"},
        {"gemini", "Gemini"}, {"chatgpt", "ChatGPT"}, {"tollvane", "Tollvane"}};
    if (const auto it = known.find(slug); it != known.end())
        return *it;
    return slug.isEmpty() ? slug : slug.left(1).toUpper() + slug.mid(1);
}

std::optional<AgentWriteRecord> AgentWriteManifest::record(const QString& id) const
{
    for (const AgentWriteRecord& entry : records)
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

bool AgentWriteManifest::markUndone(const QString& id)
{
    if (!record(id) || undoneIDs.contains(id))
        return false;
    undoneIDs.insert(id);
    return true;
}

QList<AgentWriteRecord> AgentWriteManifest::liveRecords() const
{
    QList<AgentWriteRecord> out;
    for (const AgentWriteRecord& entry : records)
        if (!undoneIDs.contains(entry.id))
            out.append(entry);
    return out;
}

bool AgentWriteManifest::isSuperseded(const QString& id) const
{
    const auto found = record(id);
    if (!found)
        return false;
    for (const AgentWriteRecord& entry : liveRecords())
        if (entry.relativePath == found->relativePath && entry.at > found->at)
            return true;
    return false;
}

AgentWriteManifest::UndoAvailability AgentWriteManifest::undoAvailability(const QString& id) const
{
    if (!record(id))
        return UndoAvailability::expired;
    if (undoneIDs.contains(id))
        return UndoAvailability::undone;
    if (isSuperseded(id))
        return UndoAvailability::superseded;
    return UndoAvailability::available;
}

QJsonObject AgentWriteManifest::toJSON() const
{
    QJsonArray entries;
    for (const AgentWriteRecord& entry : records)
        entries.append(entry.toJSON());
    QStringList undone(undoneIDs.begin(), undoneIDs.end());
    undone.sort();
    return {{QStringLiteral("records"), entries}, {QStringLiteral("undoneIDs"), QJsonArray::fromStringList(undone)}};
}

std::optional<AgentWriteManifest> AgentWriteManifest::fromJSON(const QJsonObject& object)
{
    if (!object.value(QStringLiteral("records")).isArray() || !object.value(QStringLiteral("undoneIDs")).isArray())
        return std::nullopt;
    AgentWriteManifest out;
    for (const QJsonValue& entry : object.value(QStringLiteral("records")).toArray()) {
        const auto read = AgentWriteRecord::fromJSON(entry.toObject());
        if (!read)
            return std::nullopt;
        out.records.append(*read);
    }
    for (const QJsonValue& id : object.value(QStringLiteral("undoneIDs")).toArray()) {
        if (!id.isString())
            return std::nullopt;
        out.undoneIDs.insert(id.toString());
    }
    return out;
}

AgentWriteController::AgentWriteController(Remove remove, Restore restore, Digest digest)
    : m_remove(remove ? std::move(remove) : Remove(&AgentWriteController::defaultRemove))
    , m_restore(restore ? std::move(restore) : Restore(&AgentWriteController::defaultRestore))
    , m_digest(digest ? std::move(digest) : Digest(&AgentWriteController::defaultDigest))
{
}

void AgentWriteController::setVaultRoot(const QString& root)
{
    std::lock_guard guard(m_lock);
    m_vaultRoot = root;
}

std::optional<QString> AgentWriteController::vaultRoot() const
{
    std::lock_guard guard(m_lock);
    return m_vaultRoot;
}

void AgentWriteController::append(const AgentWriteRecord& record)
{
    std::lock_guard guard(m_lock);
    m_stored.records.append(record);
}

AgentWriteManifest AgentWriteController::manifest() const
{
    std::lock_guard guard(m_lock);
    return m_stored;
}

bool AgentWriteController::holdsWrite(const AgentWriteRecord& record, const QString& root) const
{
    const std::optional<QByteArray> now = m_digest(VaultFileSystem::join(root, record.relativePath));
    if (!now || *now != record.writtenDigest)
        return false;
    if (record.undo.kind == AgentWriteRecord::Undo::Case::restoreMove)
        return !vaultcrypto::VaultFileIO::noteExists(VaultFileSystem::join(root, record.undo.originalRelativePath));
    return true;
}

AgentWriteManifest::UndoAvailability AgentWriteController::availability(const QString& id) const
{
    AgentWriteManifest copy;
    std::optional<QString> root;
    {
        std::lock_guard guard(m_lock);
        copy = m_stored;
        root = m_vaultRoot;
    }
    const auto answer = copy.undoAvailability(id);
    if (answer != AgentWriteManifest::UndoAvailability::available || !root)
        return answer;
    return holdsWrite(*copy.record(id), *root) ? answer : AgentWriteManifest::UndoAvailability::superseded;
}

bool AgentWriteController::undo(const QString& id)
{
    AgentWriteManifest copy;
    std::optional<QString> root;
    {
        std::lock_guard guard(m_lock);
        copy = m_stored;
        root = m_vaultRoot;
    }
    const auto found = copy.record(id);
    if (!found || !root || copy.undoneIDs.contains(id) || copy.isSuperseded(id))
        return false;
    // Whatever the user wrote into the note since stays: only the agent's own bytes are taken back.
    if (!holdsWrite(*found, *root))
        return false;
    const QString target = VaultFileSystem::join(*root, found->relativePath);
    bool success = false;
    switch (found->undo.kind) {
    case AgentWriteRecord::Undo::Case::restoreBytes:
        success = m_restore(found->undo.bytes, *root, found->relativePath, found->writtenDigest);
        break;
    case AgentWriteRecord::Undo::Case::restoreMove:
        if (!m_restore(found->undo.bytes, *root, found->undo.originalRelativePath, QByteArray()))
            return false;
        success = m_remove(target);
        break;
    case AgentWriteRecord::Undo::Case::removeCreatedFile:
        success = m_remove(target);
        break;
    }
    if (!success)
        return false;
    std::lock_guard guard(m_lock);
    return m_stored.markUndone(id);
}

bool AgentWriteController::undoThroughEditor(const QString& id)
{
    const std::optional<AgentWriteRecord> record = manifest().record(id);
    const std::optional<QString> root = vaultRoot();
    if (!record || !root || record->undo.kind != AgentWriteRecord::Undo::Case::restoreBytes)
        return undo(id);
    const QString path = VaultFileSystem::join(*root, record->relativePath);
    bool undone = false;
    OpenNoteDrafts::write(path, [&]() -> std::optional<QString> {
        undone = undo(id);
        if (!undone)
            return std::nullopt;
        const auto read = vaultcrypto::VaultFileIO::readNote(path, vaultcrypto::VaultCryptoSession::current());
        if (read.kind != vaultcrypto::VaultFileIO::ReadResult::Case::content)
            return std::nullopt;
        return QString::fromUtf8(read.content);
    });
    return undone;
}

bool AgentWriteController::defaultRemove(const QString& path)
{
    return VaultWriter::trashNote(vaultcrypto::VaultFileIO::existingURL(path).value_or(path));
}

bool AgentWriteController::defaultRestore(
    const QByteArray& bytes, const QString& root, const QString& relativePath, const QByteArray& expectedDigest)
{
    const QString path = VaultFileSystem::join(root, relativePath);
    if (expectedDigest.isEmpty()) {
        // Never over a note that took the path meanwhile: the import only creates.
        const QFileInfo info(path);
        QString stem = info.fileName();
        stem.chop(info.suffix().size() + 1);
        return VaultWriter::importNote(bytes, info.absolutePath(), stem, root).has_value();
    }
    const auto outcome = VaultWriter::writeEditedNoteIfUnchanged(QString::fromUtf8(bytes), path,
        QStringLiteral("agent_write_undo_restore_failed"),
        [path, expectedDigest] { return defaultDigest(path) == expectedDigest; });
    return outcome == VaultWriter::GuardedWrite::written;
}

std::optional<QByteArray> AgentWriteController::defaultDigest(const QString& path)
{
    const auto bytes = vaultcrypto::VaultFileIO::readNoteData(path, vaultcrypto::VaultCryptoSession::current());
    if (!bytes)
        return std::nullopt;
    return AgentWriteRecord::digest(*bytes);
}

} // namespace tollvane
