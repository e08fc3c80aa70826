#pragma once
#include "foundation/NotificationCenter.h"

#include <QObject>

namespace tollvane {

// Whether the user's Claude Code tool was last found missing or not signed in, from the cleaner's
// "marrowbeckAuthChanged" notifications ("expired": a boolean; anything else reads false). Every notification is
// one assignment on the main thread and one expiredAssigned(), the same value again included. Nothing to do with
// the account. Made on first use; lives for the process.
class AuthStatus : public QObject {
    Q_OBJECT
public:
    static AuthStatus& shared();
    bool expired() const { return m_expired; }

signals:
    void expiredAssigned(bool expired);

private:
    AuthStatus();
    bool m_expired = false;
    NotificationObservation m_observer;
};

} // namespace tollvane
