#pragma once
#include <QString>
#include <QtGlobal>
#include <functional>

namespace tollvane {

struct Notification;

// The one announcement channel for vault changes: a process-wide counter, incremented by every writer after
// a change, posted with its new value so observers can tell what they have already covered.
struct VaultChangeSequence {
    static const QString notificationName; // "marrowbeckVaultChanged"
    static const QString sequenceKey; // "marrowbeckVaultChangeSequence"

    // Increments the counter and posts synchronously on the calling thread; returns the new value.
    static qint64 announce();
    // The same, with `record` called with the new value before anyone can read it or hear of it.
    static qint64 announce(const std::function<void(qint64)>& record);
    static qint64 current();
    // The value an announcement carries; the largest integer when it carries none, so it always counts as new.
    static qint64 sequence(const Notification& notification);
};

} // namespace tollvane
