#pragma once
#include <QString>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <vector>

namespace tollvane {

struct Notification {
    QString name;           // reverse-DNS, e.g. "com.tollvane.vaultDidChange"
    const void* sender = nullptr;
    QVariantMap userInfo;
};

// The in-process notification centre. Observers run on the posting thread, synchronously, in the order
// they were added; an observer that wants the main thread hops there itself (MainThread::async).
// Thread-safe: the observer list is guarded by a mutex and copied before delivery, so observers may add or
// remove observers while a post is under way.
class NotificationCenter {
public:
    using Token = quint64;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& shared();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // An empty name observes every notification; a non-null sender filters on it.
    Token addObserver(const QString& name, Handler handler, const void* sender = nullptr);
    void removeObserver(Token token);
    void post(const QString& name, const QVariantMap& userInfo = {}, const void* sender = nullptr);
    void post(const Notification& notification);

private:
    struct Entry {
        Token token;
        QString name;
        const void* sender;
        std::shared_ptr<Handler> handler;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    Token m_next = 1;
};

// Removes its observer when it goes out of scope.
class NotificationObservation {
public:
    NotificationObservation() = default;
    NotificationObservation(const QString& name, NotificationCenter::Handler handler, const void* sender = nullptr,
                            NotificationCenter& center = NotificationCenter::shared());
    ~NotificationObservation() { reset(); }
    NotificationObservation(NotificationObservation&& other) noexcept { *this = std::move(other); }
    NotificationObservation& operator=(NotificationObservation&& other) noexcept;
    NotificationObservation(const NotificationObservation&) = delete;
    NotificationObservation& operator=(const NotificationObservation&) = delete;
    void reset();

private:
    NotificationCenter* m_center = nullptr;
    NotificationCenter::Token m_token = 0;
};

} // namespace tollvane
