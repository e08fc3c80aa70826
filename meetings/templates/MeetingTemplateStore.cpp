#include "meetings/templates/MeetingTemplateStore.h"

#include "foundation/MainThread.h"
#include "foundation/NotificationCenter.h"
#include "foundation/TextChars.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>
#include <memory>

namespace tollvane {

using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultFileSystem;
using vaultcrypto::VaultLockState;
using vaultcrypto::VaultNoteFile;

namespace {

void postDidChange()
{
    MainThread::async([] { NotificationCenter::shared().post(MeetingTemplateStore::didChangeNotification); });
}

QString freshID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString nameKey(const QString& name)
{
    return name.trimmed().toLower();
}

} // namespace

QString MeetingTemplateStore::folder(const QString& vaultRoot)
{
    return VaultFileSystem::join(vaultRoot, QString::fromLatin1(folderName));
}

QList<MeetingTemplate> MeetingTemplateStore::loadFrom(const std::optional<QString>& vaultRoot)
{
    if (!vaultRoot)
        return {};
    return onDisk(folder(*vaultRoot), vaultcrypto::VaultCryptoSession::current()).load();
}

MeetingTemplateStore MeetingTemplateStore::onDisk(const QString& directory, const VaultLockState& state)
{
    auto lock = std::make_shared<VaultLockState>(state);
    const VaultFileSystem& fs = VaultFileSystem::standard();
    MeetingTemplateStore store;
    store.list = [directory, lock, &fs] {
        QMap<QString, QByteArray> files;
        for (const QString& name : fs.directoryEntries(directory, true).value_or(QStringList())) {
            if (!VaultNoteFile::isNote(name))
                continue;
            const auto read = VaultFileIO::readNote(VaultFileSystem::join(directory, name), *lock, fs);
            if (read.kind == VaultFileIO::ReadResult::Case::content)
                files.insert(VaultNoteFile::stem(name), read.content);
        }
        return files;
    };
    store.write = [directory, lock, &fs](const QString& stem, const QByteArray& bytes) {
        (void)fs.createDirectory(directory);
        const auto written = VaultFileIO::writeNoteData(
            bytes, VaultFileSystem::join(directory, stem + QStringLiteral(".md")), *lock, fs);
        if (written.kind != VaultFileIO::WriteResult::Case::wrote)
            return false;
        postDidChange();
        return true;
    };
    store.remove = [directory, &fs](const QString& stem) {
        const auto existing
            = VaultFileIO::existingURL(VaultFileSystem::join(directory, stem + QStringLiteral(".md")), fs);
        if (!existing)
            return true;
        if (!fs.removeItem(*existing))
            return false;
        postDidChange();
        return true;
    };
    store.takenStems = [directory, &fs] { return VaultNoteFile::stems(directory, fs); };
    return store;
}

QList<MeetingTemplateStore::ParsedFile> MeetingTemplateStore::parsedFiles() const
{
    // QMap iterates its keys in code-point order, the stem order the first-wins rule needs.
    QList<ParsedFile> files;
    const QMap<QString, QByteArray> all = list();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const std::optional<QString> text = decodeUtf8(it.value());
        if (!text)
            continue;
        if (std::optional<MeetingTemplate> parsed = MeetingTemplateMarkdown::parse(*text))
            files.append({it.key(), std::move(*parsed)});
    }
    return files;
}

QList<MeetingTemplate> MeetingTemplateStore::load() const
{
    QList<MeetingTemplate> kept;
    QSet<QString> ids;
    for (const ParsedFile& file : parsedFiles()) {
        if (ids.contains(file.meetingTemplate.id))
            continue;
        ids.insert(file.meetingTemplate.id);
        kept.append(file.meetingTemplate);
    }
    MeetingTemplateCatalog::sortByName(kept);
    return kept;
}

QString MeetingTemplateStore::slug(const QString& name)
{
    QString out;
    bool pendingSeparator = false;
    for (const char32_t scalar : name.toLower().toUcs4()) {
        if (!isLetterMarkOrNumber(scalar)) {
            pendingSeparator = !out.isEmpty();
            continue;
        }
        if (pendingSeparator)
            out += u'-';
        pendingSeparator = false;
        out += QString::fromUcs4(&scalar, 1);
    }
    return out;
}

MeetingTemplateStore::Outcome MeetingTemplateStore::writeNew(
    const MeetingTemplate& meetingTemplate, const QList<MeetingTemplate>& existing) const
{
    using Problem = MeetingTemplateValidation::Problem;
    if (auto problem = MeetingTemplateValidation::check(meetingTemplate, existing))
        return Outcome::failure(*problem);
    QString base = slug(meetingTemplate.name);
    if (base.isEmpty())
        base = QStringLiteral("template");
    // Stems are compared ignoring case, as the vault decides name collisions.
    QSet<QString> taken;
    for (const QString& stem : takenStems())
        taken.insert(stem.toLower());
    QString stem = base;
    for (int n = 2; taken.contains(stem.toLower()); ++n)
        stem = base + u'-' + QString::number(n);
    if (!write(stem, MeetingTemplateMarkdown::serialize(meetingTemplate).toUtf8()))
        return Outcome::failure(Problem {Problem::Case::storage, {}});
    return Outcome::ok(load());
}

MeetingTemplateStore::Outcome MeetingTemplateStore::create(
    const QString& name, const QList<MeetingTemplate::Section>& sections) const
{
    const QList<MeetingTemplate> existing = load();
    return writeNew(MeetingTemplate {freshID(), name, sections}, existing);
}

MeetingTemplateStore::Outcome MeetingTemplateStore::update(const MeetingTemplate& meetingTemplate) const
{
    using Problem = MeetingTemplateValidation::Problem;
    const QList<ParsedFile> files = parsedFiles();
    const auto entry = std::find_if(files.begin(), files.end(),
        [&](const ParsedFile& file) { return file.meetingTemplate.id == meetingTemplate.id; });
    if (entry == files.end())
        return Outcome::failure(Problem {Problem::Case::storage, {}});
    QList<MeetingTemplate> others;
    for (const ParsedFile& file : files)
        others.append(file.meetingTemplate);
    if (auto problem = MeetingTemplateValidation::check(meetingTemplate, others))
        return Outcome::failure(*problem);
    if (!write(entry->stem, MeetingTemplateMarkdown::serialize(meetingTemplate).toUtf8()))
        return Outcome::failure(Problem {Problem::Case::storage, {}});
    return Outcome::ok(load());
}

MeetingTemplateStore::Outcome MeetingTemplateStore::duplicate(const QString& id) const
{
    using Problem = MeetingTemplateValidation::Problem;
    const QList<MeetingTemplate> existing = load();
    const auto source
        = std::find_if(existing.begin(), existing.end(), [&](const MeetingTemplate& t) { return t.id == id; });
    if (source == existing.end())
        return Outcome::failure(Problem {Problem::Case::storage, {}});
    QSet<QString> names;
    for (const MeetingTemplate& t : existing)
        names.insert(nameKey(t.name));
    const QString base = source->name + QStringLiteral(" copy");
    QString name = base;
    for (int n = 2; names.contains(nameKey(name)); ++n)
        name = base + u' ' + QString::number(n);
    return writeNew(MeetingTemplate {freshID(), name, source->sections}, existing);
}

MeetingTemplateStore::Outcome MeetingTemplateStore::deleteTemplate(const QString& id) const
{
    using Problem = MeetingTemplateValidation::Problem;
    for (const ParsedFile& file : parsedFiles()) {
        if (file.meetingTemplate.id != id)
            continue;
        if (!remove(file.stem))
            return Outcome::failure(Problem {Problem::Case::storage, {}});
        break;
    }
    return Outcome::ok(load());
}

} // namespace tollvane
