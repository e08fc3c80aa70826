#include "copilot/agent/CopilotContext.h"
#include "copilot/agent/AgentProgress.h"

#include "foundation/MainThread.h"
#include "vault/browser/BrowserLibrary.h"

#include <QSet>
#include <QThreadPool>

namespace tollvane {

CopilotNoteIndex::CopilotNoteIndex(const QList<Entry>& entries)
{
    QSet<QString> ambiguous;
    for (const Entry& entry : entries) {
        if (idByPath.contains(entry.relativePath))
            continue;
        idByPath.insert(entry.relativePath, entry.id);
        const std::optional<QString> name = CopilotAgentEvent::displayName(entry.relativePath);
        if (!name)
            continue;
        if (pathByUniqueName.contains(*name))
            ambiguous.insert(*name);
        else
            pathByUniqueName.insert(*name, entry.relativePath);
    }
    for (const QString& name : ambiguous)
        pathByUniqueName.remove(name);
}

const CopilotNoteIndex& CopilotNoteIndex::empty()
{
    static const CopilotNoteIndex none;
    return none;
}

QList<CopilotNoteIndex::Entry> CopilotNoteIndex::entries(const VaultDocs& docs, const std::optional<QString>& root)
{
    QList<Entry> out;
    if (!root)
        return out;
    out.reserve(docs.size());
    for (const VaultDoc& doc : docs)
        if (const auto relative = BrowserLibrary::relativePath(doc.path, *root))
            out.append({doc.path, relative->trimmed()});
    return out;
}

std::optional<QString> CopilotNoteIndex::uniqueNote(const QString& name) const
{
    const QString n = name.trimmed();
    if (n.isEmpty() || pathByUniqueName.isEmpty())
        return std::nullopt;
    const auto it = pathByUniqueName.constFind(n);
    if (it == pathByUniqueName.cend())
        return std::nullopt;
    return it.value();
}

const CopilotNoteIndex& CopilotNoteIndexMemo::index(
    const VaultDocs& docs, qint64 generation, const std::optional<QString>& root)
{
    const std::pair<qint64, std::optional<QString>> key{generation, root};
    if (!m_key || *m_key != key) {
        m_index = CopilotNoteIndex::build(docs, root);
        m_key = key;
        ++m_builds;
    }
    return m_index;
}

std::shared_ptr<CopilotNoteIndexCache> CopilotNoteIndexCache::make(
    std::function<void(Work)> schedule, std::function<void(Work)> deliver)
{
    std::shared_ptr<CopilotNoteIndexCache> cache(new CopilotNoteIndexCache());
    cache->m_schedule = schedule ? std::move(schedule)
                                 : [](Work work) { QThreadPool::globalInstance()->start(std::move(work)); };
    cache->m_deliver = deliver ? std::move(deliver) : [](Work work) { MainThread::async(std::move(work)); };
    return cache;
}

void CopilotNoteIndexCache::request(qint64 generation, const std::optional<QString>& root, Snapshot snapshot)
{
    const Key key{generation, root};
    if (m_requested == key)
        return;
    m_requested = key;
    if (m_key == key) {
        m_pending = nullptr;
        return;
    }
    m_pending = snapshot;
    std::weak_ptr<CopilotNoteIndexCache> weak = weak_from_this();
    m_schedule([weak, key, snapshot = std::move(snapshot), deliver = m_deliver] {
        auto index = std::make_shared<CopilotNoteIndex>(snapshot());
        deliver([weak, key, index] {
            const auto cache = weak.lock();
            if (!cache)
                return;
            if (!cache->m_requested || *cache->m_requested != key || cache->m_key == key) {
                ++cache->m_droppedCount;
                return;
            }
            cache->install(*index, key);
        });
    });
}

const CopilotNoteIndex& CopilotNoteIndexCache::current()
{
    if (m_requested && m_key != m_requested && m_pending) {
        install(CopilotNoteIndex(m_pending()), *m_requested);
        ++m_syncFoldCount;
    }
    return m_index;
}

void CopilotNoteIndexCache::install(const CopilotNoteIndex& index, const Key& key)
{
    m_index = index;
    m_key = key;
    m_pending = nullptr;
    ++m_buildCount;
}

const QHash<QString, QString>& AgentProvenance::knownNames()
{
    static const QHash<QString, QString> names = {{QStringLiteral("claude"), QStringLiteral("Claude")},
        {QStringLiteral("codex"), QStringLiteral("Codex")}, {QStringLiteral("cursor"), QStringLiteral("Cursor")},
        {QStringLiteral("gemini"), QStringLiteral("Gemini")}, {QStringLiteral("chatgpt"), QStringLiteral("ChatGPT")},
        {QStringLiteral("tollvane"), QStringLiteral("Tollvane")}};
    return names;
}

QHash<QString, QString> AgentProvenance::agentIndex(const VaultDocs& docs)
{
    QHash<QString, QString> out;
    for (const VaultDoc& doc : docs) {
        if (!doc.createdBy)
            continue;
        const QString& id = *doc.createdBy;
        QString name;
        if (const auto it = knownNames().constFind(id); it != knownNames().cend())
            name = it.value();
        else if (!id.isEmpty())
            name = id.left(1).toUpper() + id.mid(1);
        out.insert(doc.path, name);
    }
    return out;
}

} // namespace tollvane
