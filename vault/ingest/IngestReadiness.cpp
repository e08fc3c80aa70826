#include "vault/ingest/IngestReadiness.h"

#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

#include <QStringList>

namespace tollvane {

bool IngestReadiness::isCandidate(const QString& path)
{
    if (!vaultcrypto::VaultNoteFile::isNote(path))
        return false;
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.last().startsWith(u'.'))
        return false;
    parts.removeLast();
    return !parts.contains(QStringLiteral(".processed")) && !parts.contains(QStringLiteral(".failed"));
}

QStringList IngestReadiness::ready(const QList<Observation>& observations, const QDateTime& now, double debounceSeconds)
{
    QStringList out;
    for (const Observation& o : observations)
        if (isCandidate(o.path) && o.settledSince.msecsTo(now) >= qint64(debounceSeconds * 1000.0))
            out.append(o.path);
    return out;
}

IngestStuckPlan::State IngestStuckPlan::advance(State state, const QString& key, const Signal& signal)
{
    if (const auto* deferred = std::get_if<Deferred>(&signal)) {
        state.counts[key] += 1;
        state.tick += 1;
        state.records[key] = {deferred->reason, state.tick};
    } else {
        state.counts.remove(key);
        state.records.remove(key);
    }
    return state;
}

int IngestStuckPlan::stuckCount(const State& state)
{
    int n = 0;
    for (auto it = state.counts.cbegin(); it != state.counts.cend(); ++it)
        n += it.value() > 2;
    return n;
}

std::optional<QString> IngestStuckPlan::stuckReason(const State& state)
{
    std::optional<FileRecord> latest;
    for (auto it = state.counts.cbegin(); it != state.counts.cend(); ++it) {
        const auto record = state.records.constFind(it.key());
        if (it.value() > 2 && record != state.records.cend() && (!latest || record->tick > latest->tick))
            latest = *record;
    }
    return latest ? std::optional<QString>(latest->reason) : std::nullopt;
}

} // namespace tollvane
