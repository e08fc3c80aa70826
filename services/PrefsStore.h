#pragma once
#include "foundation/NotificationCenter.h"

#include <QObject>
#include <QString>

namespace tollvane {

// The preferences store's change broadcast: changed(key) after every write to the standard domain, emitted on
// the writer's thread, so a receiver on the main thread gets it queued when a worker wrote. Writes to other
// domains (a test's own, a store's private file) are not the preferences and do not show here.
class PrefsStore : public QObject {
    Q_OBJECT
public:
    static PrefsStore& shared();

signals:
    void changed(const QString& key);

private:
    PrefsStore();
    NotificationObservation m_defaultsChanged;
};

} // namespace tollvane
