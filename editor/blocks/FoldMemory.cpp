#include "editor/blocks/FoldMemory.h"

#include "editor/blocks/BlockOutline.h"
#include "editor/blocks/Folds.h"
#include "markdown/MarkdownText.h"
#include "packages/TollvaneVaultCrypto/VaultContentCodec.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/VaultRootFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace tollvane {

using vaultcrypto::VaultContentCodec;
using vaultcrypto::VaultFileIO;

namespace {

template<class Item>
QString identityOf(int ordinal, const QString& title, const std::vector<Item>& all)
{
    std::vector<const Item*> sorted;
    for (const Item& i : all)
        sorted.push_back(&i);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a->ordinal < b->ordinal; });
    int count = 0;
    for (const Item* i : sorted) {
        if (i->ordinal == ordinal)
            break;
        if (i->title == title)
            ++count;
    }
    return title + u'#' + QString::number(count);
}

constexpr auto togglesKind = "toggles";
constexpr auto headingsKind = "headings";

} // namespace

QString FoldMemory::identity(const ToggleBlock::EditorToggle& t, const std::vector<ToggleBlock::EditorToggle>& all)
{
    return identityOf(t.ordinal, t.title, all);
}

QSet<QString> FoldMemory::identities(const QSet<int>& collapsed, const std::vector<ToggleBlock::EditorToggle>& toggles)
{
    QSet<QString> out;
    for (const auto& t : toggles)
        if (collapsed.contains(t.ordinal))
            out.insert(identity(t, toggles));
    return out;
}

QSet<int> FoldMemory::restore(const QSet<QString>& ids, const std::vector<ToggleBlock::EditorToggle>& toggles)
{
    QSet<int> out;
    if (ids.isEmpty())
        return out;
    for (const auto& t : toggles)
        if (ids.contains(identity(t, toggles)))
            out.insert(t.ordinal);
    return out;
}

QString FoldMemory::headingIdentity(const HeadingIdent& h, const std::vector<HeadingIdent>& all)
{
    return identityOf(h.ordinal, h.title, all);
}

QSet<QString> FoldMemory::headingIdentities(const QSet<int>& collapsed, const std::vector<HeadingIdent>& headings)
{
    QSet<QString> out;
    for (const auto& h : headings)
        if (collapsed.contains(h.ordinal))
            out.insert(headingIdentity(h, headings));
    return out;
}

QSet<int> FoldMemory::restoreHeadings(const QSet<QString>& ids, const std::vector<HeadingIdent>& headings)
{
    QSet<int> out;
    if (ids.isEmpty())
        return out;
    for (const auto& h : headings)
        if (ids.contains(headingIdentity(h, headings)))
            out.insert(h.ordinal);
    return out;
}

std::vector<FoldMemory::HeadingIdent> FoldMemory::headingIdents(const QString& text)
{
    std::vector<HeadingIdent> out;
    const QStringList lines = BlockLines::split(text);
    for (const auto& h : HeadingFold::headings(BlockLines::views(lines))) {
        const QString& line = lines[h.lineIndex];
        const int marker = HeadingFolds::markerLength(line).value_or(0);
        out.push_back({h.ordinal, MarkdownText::trimmed(QStringView(line).mid(std::min<int>(marker, int(line.size())))).toString()});
    }
    return out;
}

FoldMemoryStore::FoldMemoryStore(QString vaultRoot, std::function<vaultcrypto::VaultLockState()> lockState)
    : m_root(std::move(vaultRoot))
    , m_lockState(std::move(lockState))
{
}

QString FoldMemoryStore::path() const
{
    return QDir(m_root).filePath(QStringLiteral(".tollvane/") + fileName());
}

namespace {

QJsonObject readAll(const QString& path, const vaultcrypto::VaultLockState& state)
{
    const VaultFileIO::ReadResult read = VaultFileIO::readNote(path, state);
    if (read.kind != VaultFileIO::ReadResult::Case::content)
        return {};
    QByteArray json = read.content;
    if (json.startsWith(QByteArrayView(vaultcrypto::VaultCryptoEnvelope::magic))) {
        const VaultContentCodec::ReadOutcome opened = VaultContentCodec::decode(json, true, state);
        if (opened.kind != VaultContentCodec::ReadOutcome::Case::plaintext)
            return {};
        json = opened.bytes;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    return doc.isObject() ? doc.object() : QJsonObject {};
}

} // namespace

QSet<QString> FoldMemoryStore::read(const QString& kind, const QString& key) const
{
    QSet<QString> out;
    if (key.isEmpty() || m_root.isEmpty())
        return out;
    const QJsonValue value = readAll(path(), m_lockState()).value(kind).toObject().value(key);
    if (!value.isArray())
        return out;
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isString())
            return {};
        out.insert(v.toString());
    }
    return out;
}

bool FoldMemoryStore::write(const QString& kind, const QString& key, const QSet<QString>& ids) const
{
    if (key.isEmpty() || m_root.isEmpty())
        return false;
    const vaultcrypto::VaultLockState state = m_lockState();
    if (state.kind() == vaultcrypto::VaultLockState::Case::locked)
        return false;
    QJsonObject all = readAll(path(), state);
    QJsonObject notes = all.value(kind).toObject();
    if (ids.isEmpty())
        notes.remove(key);
    else {
        QStringList sorted(ids.begin(), ids.end());
        std::sort(sorted.begin(), sorted.end());
        notes.insert(key, QJsonArray::fromStringList(sorted));
    }
    all.insert(kind, notes);
    VaultRootFolder::makeFor(m_root, path());
    const auto result = VaultFileIO::writeNoteData(QJsonDocument(all).toJson(QJsonDocument::Compact), path(), state);
    return result.kind == VaultFileIO::WriteResult::Case::wrote;
}

QSet<QString> FoldMemoryStore::load(const QString& p) const { return read(QLatin1String(togglesKind), p); }
QSet<QString> FoldMemoryStore::loadHeadings(const QString& p) const { return read(QLatin1String(headingsKind), p); }
bool FoldMemoryStore::save(const QSet<QString>& ids, const QString& p) const { return write(QLatin1String(togglesKind), p, ids); }
bool FoldMemoryStore::saveHeadings(const QSet<QString>& ids, const QString& p) const
{
    return write(QLatin1String(headingsKind), p, ids);
}

int FoldMemoryStore::pruneMissingNotes() const
{
    const vaultcrypto::VaultLockState state = m_lockState();
    if (m_root.isEmpty() || state.kind() == vaultcrypto::VaultLockState::Case::locked)
        return 0;
    QJsonObject all = readAll(path(), state);
    int dropped = 0;
    for (const char* kind : {togglesKind, headingsKind}) {
        QJsonObject notes = all.value(QLatin1String(kind)).toObject();
        for (const QString& key : notes.keys()) {
            // A sealed vault may keep the note under the sealed name; either counts as present.
            if (!VaultFileIO::noteExists(QDir(m_root).filePath(key))) {
                notes.remove(key);
                ++dropped;
            }
        }
        all.insert(QLatin1String(kind), notes);
    }
    if (dropped > 0)
        VaultFileIO::writeNoteData(QJsonDocument(all).toJson(QJsonDocument::Compact), path(), state);
    return dropped;
}

} // namespace tollvane
