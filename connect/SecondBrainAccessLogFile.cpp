#include "connect/SecondBrainAccessLogFile.h"

#include "diagnostics/SealedJsonLine.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/paths/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace tollvane {

using vaultcrypto::VaultLockState;

namespace {

bool isObject(const QByteArray& json)
{
    QJsonParseError error {};
    return QJsonDocument::fromJson(json, &error).isObject() && error.error == QJsonParseError::NoError;
}

} // namespace

QString SecondBrainAccessLogFile::defaultPath()
{
    return QDir(AppPaths::applicationSupportDir()).filePath(QLatin1String(fileName));
}

std::optional<QList<SecondBrainAccessLogFile::Line>> SecondBrainAccessLogFile::decode(
    const QByteArray& bytes, const VaultLockState& state)
{
    QList<Line> lines;
    if (bytes.trimmed().startsWith('[')) {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !document.isArray())
            return std::nullopt;
        for (const QJsonValue& item : document.array()) {
            if (!item.isObject())
                return std::nullopt;
            const QByteArray json = QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact);
            lines.append({json, json});
        }
        return lines;
    }
    for (const QByteArray& raw : bytes.split('\n')) {
        if (raw.trimmed().isEmpty())
            continue;
        // A plain line reads as it stands; a sealed one only with its key.
        const std::optional<QByteArray> json = SealedJsonLine::decode(raw, state);
        if (json && !isObject(*json))
            return std::nullopt;
        lines.append({raw, json});
    }
    return lines;
}

std::optional<QByteArray> SecondBrainAccessLogFile::encode(const QList<Line>& lines, const VaultLockState& state)
{
    if (state.kind() == VaultLockState::Case::locked)
        return std::nullopt;
    const bool allRead
        = std::all_of(lines.begin(), lines.end(), [](const Line& line) { return line.json.has_value(); });
    if (state.kind() == VaultLockState::Case::plaintext && allRead) {
        QByteArray out = "[";
        for (const Line& line : lines) {
            if (out.size() > 1)
                out += ',';
            out += *line.json;
        }
        return out + ']';
    }
    QByteArray out;
    for (const Line& line : lines) {
        if (!line.json) {
            out += line.raw + '\n';
            continue;
        }
        const std::optional<QByteArray> encoded = SealedJsonLine::encode(*line.json, state);
        if (!encoded)
            return std::nullopt;
        out += *encoded + '\n';
    }
    return out;
}

void SecondBrainAccessLogFile::bringTo(const QString& path, vaultcrypto::VaultMigrationDirection direction,
    const SecureBytes& key, const vaultcrypto::VaultFileSystem& fs)
{
    if (QFileInfo(path).isSymLink())
        return;
    const auto bytes = fs.readFile(path);
    if (!bytes)
        return;
    const VaultLockState unlocked = VaultLockState::unlocked(key);
    const std::optional<QList<Line>> lines = decode(bytes.value(), unlocked);
    if (!lines || lines->isEmpty())
        return;
    const bool sealing = direction == vaultcrypto::VaultMigrationDirection::encrypt;
    // Sealing anew what is sealed already would only rewrite the file.
    if (sealing && std::all_of(lines->begin(), lines->end(), [](const Line& line) {
            return SealedJsonLine::isSealed(line.raw);
        }))
        return;
    const std::optional<QByteArray> out = encode(*lines, sealing ? unlocked : VaultLockState::plaintext());
    if (out && *out != bytes.value())
        (void)fs.writePrivately(path, *out);
}

} // namespace tollvane
