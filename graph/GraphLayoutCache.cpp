#include "graph/GraphLayoutCache.h"

#include "graph/GraphID.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"
#include "platform/files/AtomicFile.h"
#include "vault/VaultRootFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace tollvane {

GraphLayoutSidecar GraphLayoutSidecar::encode(const ForceLayout::Positions& positions, uint64_t fingerprint)
{
    GraphLayoutSidecar out;
    out.fingerprint = QString::number(fingerprint);
    out.ids = positions.keys();
    std::sort(out.ids.begin(), out.ids.end(), GraphID::scalarLess);
    for (const QString& id : out.ids) {
        const ForceLayout::Vec2 p = positions.value(id);
        out.xs << p.x;
        out.ys << p.y;
    }
    return out;
}

std::optional<uint64_t> GraphLayoutSidecar::parseFingerprint(const QString& text)
{
    QStringView digits(text);
    bool negative = false;
    if (digits.startsWith(u'+')) {
        digits = digits.mid(1);
    } else if (digits.startsWith(u'-')) {
        digits = digits.mid(1);
        negative = true;
    }
    if (digits.isEmpty())
        return std::nullopt;
    uint64_t value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const uint64_t d = uint64_t(c.unicode() - u'0');
        if (value > (UINT64_MAX - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

std::optional<GraphLayoutSidecar::Decoded> GraphLayoutSidecar::decoded() const
{
    const std::optional<uint64_t> print = parseFingerprint(fingerprint);
    if (!print || ids.size() != xs.size() || ids.size() != ys.size())
        return std::nullopt;
    Decoded out;
    out.fingerprint = *print;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const double x = xs.at(i), y = ys.at(i);
        if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > coordinateLimit || std::abs(y) > coordinateLimit) {
            out.positions.remove(ids.at(i)); // a later entry replaces an earlier one, a bad one too
            continue;
        }
        out.positions.insert(ids.at(i), {x, y});
    }
    return out;
}

std::optional<QByteArray> GraphLayoutSidecar::json() const
{
    QJsonArray jx, jy;
    for (qsizetype i = 0; i < xs.size(); ++i) {
        if (!std::isfinite(xs.at(i)) || !std::isfinite(ys.value(i)))
            return std::nullopt;
        jx.append(xs.at(i));
        jy.append(ys.at(i));
    }
    // QJsonObject orders its keys, and "fingerprint", "ids", "xs", "ys" is that order.
    const QJsonObject top {{QStringLiteral("fingerprint"), fingerprint},
        {QStringLiteral("ids"), QJsonArray::fromStringList(ids)}, {QStringLiteral("xs"), jx},
        {QStringLiteral("ys"), jy}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

std::optional<GraphLayoutSidecar> GraphLayoutSidecar::fromJson(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject top = doc.object();
    const QJsonValue print = top.value(QLatin1String("fingerprint"));
    const QJsonValue ids = top.value(QLatin1String("ids"));
    const QJsonValue xs = top.value(QLatin1String("xs"));
    const QJsonValue ys = top.value(QLatin1String("ys"));
    if (!print.isString() || !ids.isArray() || !xs.isArray() || !ys.isArray())
        return std::nullopt;
    GraphLayoutSidecar out;
    out.fingerprint = print.toString();
    for (const QJsonValue v : ids.toArray()) {
        if (!v.isString())
            return std::nullopt;
        out.ids << v.toString();
    }
    for (const auto& [array, target] : {std::pair {xs.toArray(), &out.xs}, std::pair {ys.toArray(), &out.ys}}) {
        for (const QJsonValue v : array) {
            if (!v.isDouble())
                return std::nullopt;
            *target << v.toDouble();
        }
    }
    return out;
}

QString GraphLayoutSidecar::path(const QString& vaultRoot)
{
    return QDir(vaultRoot).filePath(QStringLiteral(".tollvane/graph-layout.json"));
}

GraphWarmStartPlan GraphWarmStartPlan::decide(int totalNodeCount, int newNodeCount)
{
    if (totalNodeCount <= 0)
        return {Kind::incrementalSettle, 0};
    if (double(newNodeCount) / double(totalNodeCount) <= 0.3)
        return {Kind::incrementalSettle, 150};
    return {Kind::fullSettle, std::clamp(5 * totalNodeCount, 400, 2000)};
}

QString GraphSettleLog::warmStartHit(int nodeCount, const QString& source)
{
    return QStringLiteral("[graph-settle] warm-start hit (%1): %2 nodes restored, 0 steps").arg(source).arg(nodeCount);
}

QString GraphSettleLog::warmStartMiss(int totalNodeCount, int newNodeCount, const GraphWarmStartPlan& plan)
{
    return QStringLiteral("[graph-settle] warm-start miss: %1/%2 nodes new, %3, budget %4 steps")
        .arg(newNodeCount)
        .arg(totalNodeCount)
        .arg(plan.kind == GraphWarmStartPlan::Kind::fullSettle ? QStringLiteral("full settle")
                                                               : QStringLiteral("incremental settle"))
        .arg(plan.stepBudget);
}

QString GraphSettleLog::froze(int nodeCount, int atStep)
{
    return QStringLiteral("[graph-settle] froze at rest: step %1, %2 nodes, 0 CPU until drag/reload/warm-start")
        .arg(atStep)
        .arg(nodeCount);
}

QString GraphSettleLog::summary(bool budgetExhausted, int steps, int budget, int nodeCount)
{
    return QStringLiteral("[graph-settle] %1: %2/%3 steps, %4 nodes")
        .arg(budgetExhausted ? QStringLiteral("budget exhausted") : QStringLiteral("settled"))
        .arg(steps)
        .arg(budget)
        .arg(nodeCount);
}

GraphLayoutCache& GraphLayoutCache::shared()
{
    static GraphLayoutCache cache;
    return cache;
}

void GraphLayoutCache::store(const ForceLayout::Positions& positions, uint64_t fingerprint, bool finished)
{
    m_positions = positions;
    m_fingerprint = fingerprint;
    m_finished = finished;
}

void GraphLayoutCache::clear()
{
    m_positions.clear();
    m_fingerprint.reset();
    m_finished = false;
}

void GraphLayoutCache::prepare(const QString& vaultRoot, const vaultcrypto::VaultLockState& state)
{
    if (m_root != vaultRoot) {
        clear();
        m_root = vaultRoot;
    }
    if (m_fingerprint)
        return;
    QFile file(GraphLayoutSidecar::path(vaultRoot));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const std::optional<QByteArray> opened = vaultcrypto::SealedSidecar::openBlob(file.readAll(), state);
    if (!opened)
        return;
    const std::optional<GraphLayoutSidecar> sidecar = GraphLayoutSidecar::fromJson(*opened);
    if (!sidecar)
        return;
    if (const std::optional<GraphLayoutSidecar::Decoded> d = sidecar->decoded())
        store(d->positions, d->fingerprint, true); // only a run that ended writes the file
}

bool GraphLayoutCache::isHit(uint64_t fingerprint, const QStringList& nodeIDs) const
{
    if (!m_finished || m_fingerprint != fingerprint)
        return false;
    const QSet<QString> ids(nodeIDs.cbegin(), nodeIDs.cend());
    if (ids.size() != m_positions.size())
        return false;
    for (const QString& id : ids) {
        if (!m_positions.contains(id))
            return false;
    }
    return true;
}

void GraphLayoutCache::persistToDisk(const QString& vaultRoot, const vaultcrypto::VaultLockState& state) const
{
    if (m_positions.isEmpty() || !m_fingerprint)
        return;
    const std::optional<QByteArray> json = GraphLayoutSidecar::encode(m_positions, *m_fingerprint).json();
    if (!json || state.kind() == vaultcrypto::VaultLockState::Case::locked)
        return;
    QByteArray bytes = *json;
    if (const SecureBytes* key = state.key()) {
        auto sealed = vaultcrypto::VaultCryptoEnvelope::seal(bytes, *key);
        if (!sealed)
            return;
        bytes = sealed.value();
    }
    (void)vaultcrypto::VaultSealGate::write(state, [&] {
        return VaultRootFolder::make(vaultRoot, QDir(vaultRoot).filePath(QStringLiteral(".tollvane")))
            && AtomicFile::write(GraphLayoutSidecar::path(vaultRoot), bytes).isOk();
    });
}

} // namespace tollvane
