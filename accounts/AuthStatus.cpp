#include "accounts/AuthStatus.h"

#include "foundation/MainThread.h"

#include <QPointer>

namespace tollvane {

AuthStatus& AuthStatus::shared()
{
    static AuthStatus* const instance = new AuthStatus;
    return *instance;
}

AuthStatus::AuthStatus()
{
    QPointer<AuthStatus> self(this);
    m_observer = NotificationObservation(QStringLiteral("marrowbeckAuthChanged"), [self](const Notification& n) {
        const QVariant value = n.userInfo.value(QStringLiteral("expired"));
        const bool expired = value.typeId() == QMetaType::Bool && value.toBool();
        MainThread::async([self, expired] {
            if (!self)
                return;
            self->m_expired = expired;
            emit self->expiredAssigned(expired);
        });
    });
}

} // namespace tollvane
