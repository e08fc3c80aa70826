#include "window/mainmodel/LiveDraft.h"
#include "platform/files/AtomicFile.h"
#include "vault/VaultTaskFold.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

QString LiveDraft::composedBody() const
{
    if (!transcriptTail)
        return text;
    // Notes and transcript join as the meeting split joins them.
    QString notes = text;
    while (notes.endsWith(QLatin1Char('\n')) || notes.endsWith(QLatin1Char('\r')))
        notes.chop(1);
    const QString& tail = *transcriptTail;
    if (!notes.isEmpty() && !tail.startsWith(QLatin1Char('\n')) && !tail.startsWith(QLatin1Char('\r')))
        return notes + QLatin1Char('\n') + tail;
    return notes + tail;
}

bool LiveDraftGate::isDirty(const LiveDraft& draft, const std::optional<Note>& selected)
{
    if (!selected)
        return false;
    return draft.composedBody() != selected->loadedBody || draft.editTitle != selected->title
        || draft.editTags != selected->tags;
}

LiveDraftGate::WriteDecision LiveDraftGate::decide(
    const LiveDraft& draft, const std::optional<Note>& selected, bool mainWindowEditable)
{
    if (!draft.seeded)
        return WriteDecision::notSeeded;
    if (!mainWindowEditable)
        return WriteDecision::notEditable;
    if (!isDirty(draft, selected))
        return WriteDecision::notDirty;
    return WriteDecision::write;
}

QString LiveDraftReconcile::flipped(const QString& line)
{
    QString out = line;
    qsizetype at = out.indexOf(QLatin1String("[ ]"));
    if (at >= 0)
        return out.replace(at, 3, QStringLiteral("[x]"));
    at = out.indexOf(QLatin1String("[x]"));
    if (at < 0)
        at = out.indexOf(QLatin1String("[X]"));
    if (at >= 0)
        out.replace(at, 3, QStringLiteral("[ ]"));
    return out;
}

LiveDraftReconcile::Result LiveDraftReconcile::afterCheckboxToggle(
    const LiveDraft& draft, bool dirty, const QString& toggledPath, const QString& toggledLine, int scanOrdinal)
{
    if (!draft.seeded || !draft.origin)
        return {};
    if (QDir::cleanPath(*draft.origin) != QDir::cleanPath(toggledPath))
        return {};
    if (!dirty)
        return {Kind::reloadFromModel, {}};
    const auto ordinal = VaultLibrary::resolveCheckboxOrdinal(draft.text, toggledLine, scanOrdinal);
    if (!ordinal)
        return {}; // edited or ambiguous: the next guarded save decides
    QStringList lines = draft.text.split(QLatin1Char('\n'));
    const QList<qsizetype> indices = VaultLibrary::checkboxLineIndices(lines);
    if (*ordinal < 0 || *ordinal >= indices.size())
        return {};
    QString& line = lines[indices[*ordinal]];
    line = flipped(line);
    return {Kind::draftUpdated, lines.join(QLatin1Char('\n'))};
}

QByteArray LiveDraftRecovery::encode(const Record& r)
{
    QJsonObject o;
    o.insert(QStringLiteral("notePath"), r.notePath);
    o.insert(QStringLiteral("title"), r.title);
    o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(r.tags));
    o.insert(QStringLiteral("body"), r.body);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<LiveDraftRecovery::Record> LiveDraftRecovery::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o.value(QStringLiteral("notePath")).isString() || !o.value(QStringLiteral("body")).isString())
        return std::nullopt;
    Record r;
    r.notePath = o.value(QStringLiteral("notePath")).toString();
    r.title = o.value(QStringLiteral("title")).toString();
    for (const auto& t : o.value(QStringLiteral("tags")).toArray())
        r.tags.append(t.toString());
    r.body = o.value(QStringLiteral("body")).toString();
    return r;
}

bool LiveDraftRecovery::write(const QString& dir, const Record& record, const Write& write)
{
    if (!QDir().mkpath(dir))
        return false;
    const QString path = QDir(dir).filePath(QString::fromLatin1(fileName));
    // A refusing writer never falls back to plaintext for an encrypted vault.
    return write ? write(path, encode(record)) : AtomicFile::writePrivately(path, encode(record)).isOk();
}

std::optional<LiveDraftRecovery::Record> LiveDraftRecovery::take(
    const QString& dir, const std::function<std::optional<QByteArray>(const QByteArray&)>& open)
{
    QFile file(QDir(dir).filePath(QString::fromLatin1(fileName)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    file.close();
    if (open) {
        const auto opened = open(bytes);
        if (!opened)
            return std::nullopt; // kept for a later launch with the vault unlocked
        bytes = *opened;
    }
    auto record = decode(bytes);
    QFile::remove(file.fileName());
    return record;
}

} // namespace tollvane
