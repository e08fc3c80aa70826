#include "services/PrefsStore.h"

#include "platform/settings/UserDefaults.h"

namespace tollvane {

PrefsStore& PrefsStore::shared()
{
    static PrefsStore store;
    return store;
}

PrefsStore::PrefsStore()
{
    // The standard domain may be replaced (tests do), so the sender is compared at delivery, not at subscription.
    m_defaultsChanged = NotificationObservation(
        QString::fromLatin1(UserDefaults::didChangeNotification), [this](const Notification& n) {
            if (n.sender == &UserDefaults::standard())
                emit changed(n.userInfo.value(QStringLiteral("key")).toString());
        });
}

} // namespace tollvane
