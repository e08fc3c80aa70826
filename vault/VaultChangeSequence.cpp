#include "vault/VaultChangeSequence.h"

#include "foundation/NotificationCenter.h"

#include <limits>
#include <mutex>

namespace tollvane {

namespace {
std::mutex g_lock;
qint64 g_counter = 0;
} // namespace

const QString VaultChangeSequence::notificationName = QStringLiteral("marrowbeckVaultChanged");
const QString VaultChangeSequence::sequenceKey = QStringLiteral("marrowbeckVaultChangeSequence");

qint64 VaultChangeSequence::announce()
{
    return announce({});
}

qint64 VaultChangeSequence::announce(const std::function<void(qint64)>& record)
{
    qint64 value;
    {
        std::lock_guard lock(g_lock);
        value = ++g_counter;
        if (record)
            record(value);
    }
    NotificationCenter::shared().post(notificationName, {{sequenceKey, QVariant::fromValue<qint64>(value)}});
    return value;
}

qint64 VaultChangeSequence::current()
{
    std::lock_guard lock(g_lock);
    return g_counter;
}

qint64 VaultChangeSequence::sequence(const Notification& notification)
{
    const QVariant v = notification.userInfo.value(sequenceKey);
    const auto type = v.metaType().id();
    if (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::Long || type == QMetaType::ULongLong
        || type == QMetaType::UInt)
        return v.toLongLong();
    return std::numeric_limits<qint64>::max();
}

} // namespace tollvane
