#include "dictation/recovery/PartialStore.h"
#include "platform/files/AtomicFile.h"
#include "platform/paths/PrivateFiles.h"

#include "diagnostics/MarrowbeckLog.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultContentCodec.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/paths/AppNoteFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace tollvane {

namespace {

using vaultcrypto::VaultContentCodec;
using vaultcrypto::VaultLockState;

// The bytes to write for a block of lines: each line as it is, or sealed and in Base64; nothing while locked or
// when a seal fails.
std::optional<QByteArray> sealedLines(const QString& text, const VaultLockState& state)
{
    QStringList pieces = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        pieces.removeLast();
    QByteArray out;
    for (const QString& piece : pieces) {
        const QByteArray bytes = piece.toUtf8();
        switch (state.kind()) {
        case VaultLockState::Case::locked:
            return std::nullopt;
        case VaultLockState::Case::plaintext:
            out += bytes;
            break;
        case VaultLockState::Case::unlocked: {
            const VaultContentCodec::WriteOutcome sealed = VaultContentCodec::encode(bytes, state);
            if (sealed.kind != VaultContentCodec::WriteOutcome::Case::bytes || !sealed.sealed)
                return std::nullopt;
            out += sealed.bytes.toBase64();
            break;
        }
        }
        out += '\n';
    }
    return out;
}

} // namespace

QString PartialStore::defaultDir()
{
    return AppNoteFiles::path(AppNoteFiles::partialsFolder);
}

bool PartialStore::isValidSessionID(const QString& sessionID)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{6}-[0-9A-Fa-f]{8}$"));
    return pattern.match(sessionID).hasMatch();
}

std::optional<QString> PartialStore::fileOf(const QString& sessionID, const char* extension) const
{
    if (!isValidSessionID(sessionID)) {
        // Quoted as JSON would: the identifier came from a file and may hold anything.
        QString shown = sessionID.left(80);
        shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        MarrowbeckLog::write(QStringLiteral(
            "partials: refused session id \"%1\" (not HHmmss-XXXXXXXX); nothing read, written or deleted")
                                 .arg(shown));
        return std::nullopt;
    }
    return QDir(dir).filePath(sessionID + QLatin1Char('.') + QLatin1String(extension));
}

void PartialStore::writeHeader(const QString& sessionID, const QString& startedAtISO, const QString& source,
    const QString& kind, const VaultLockState& state) const
{
    const std::optional<QString> path = fileOf(sessionID, "md");
    if (!path)
        return;
    PrivateFiles::ensureFolder(dir);
    const QString header
        = QStringList {QStringLiteral("---"), QStringLiteral("marrowbeck-partial: 1"),
              QStringLiteral("sessionID: ") + sessionID, QStringLiteral("startedAt: ") + startedAtISO,
              QStringLiteral("source: ") + source, QStringLiteral("kind: ") + kind, QStringLiteral("---")}
              .join(QLatin1Char('\n'))
        + QLatin1Char('\n');
    const std::optional<QByteArray> bytes = sealedLines(header, state);
    if (!bytes)
        return;
    AtomicFile::writePrivately(*path, *bytes);
}

bool PartialStore::appendLines(const QString& sessionID, const QStringList& lines, const VaultLockState& state) const
{
    if (lines.isEmpty())
        return true;
    if (state.kind() == VaultLockState::Case::locked)
        return false;
    const std::optional<QString> path = fileOf(sessionID, "md");
    if (!path)
        return false;
    const std::optional<QByteArray> bytes = sealedLines(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), state);
    if (!bytes)
        return false;
    // Appends never create a checkpoint; only the header does.
    QFile file(*path);
    if (!file.exists() || !file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return false;
    return file.write(*bytes) == bytes->size();
}

bool PartialStore::remove(const QString& sessionID) const
{
    const std::optional<QString> path = fileOf(sessionID, "md");
    return path && QFile::remove(*path);
}

QStringList PartialStore::list() const
{
    QStringList paths;
    const QDir folder(dir);
    // Exact, case-sensitive extension; a name that merely contains ".md" is not a checkpoint.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name.endsWith(QLatin1String(".md")) && name.size() > 3)
            paths.append(folder.filePath(name));
    }
    return paths;
}

std::optional<PartialTranscript> PartialStore::read(const QString& path, const VaultLockState& state)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QList<QByteArray> rawLines = bytes.split('\n');
    if (!rawLines.isEmpty() && rawLines.constLast().isEmpty())
        rawLines.removeLast();
    QStringList lines;
    for (const QByteArray& raw : rawLines) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = utf8.decode(raw);
        if (utf8.hasError())
            continue;
        const QByteArray decoded = QByteArray::fromBase64(raw, QByteArray::AbortOnBase64DecodingErrors);
        if (!vaultcrypto::SealedSidecar::isSealed(decoded)) {
            lines.append(line);
            continue;
        }
        if (state.kind() != VaultLockState::Case::unlocked)
            continue;
        const VaultContentCodec::ReadOutcome opened = VaultContentCodec::decode(decoded, true, state);
        if (opened.kind != VaultContentCodec::ReadOutcome::Case::plaintext)
            continue;
        QStringDecoder plain(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = plain.decode(opened.bytes);
        if (!plain.hasError())
            lines.append(text);
    }
    if (lines.isEmpty())
        return std::nullopt;
    return PartialTranscript::parse(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

} // namespace tollvane
