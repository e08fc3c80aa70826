#include "foundation/NotificationCenter.h"

#include <algorithm>

namespace tollvane {

NotificationCenter& NotificationCenter::shared()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Handler handler, const void* sender)
{
    std::lock_guard lock(m_mutex);
    const Token token = m_next++;
    m_entries.push_back({token, name, sender, std::make_shared<Handler>(std::move(handler))});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo, const void* sender)
{
    post(Notification{name, sender, userInfo});
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_entries) {
            if (!e.name.isEmpty() && e.name != notification.name)
                continue;
            if (e.sender && e.sender != notification.sender)
                continue;
            targets.emplace_back(e.token, e.handler);
        }
    }
    for (const auto& [token, handler] : targets) {
        {
            // An observer removed by an earlier one in this same post is not called.
            std::lock_guard lock(m_mutex);
            const bool alive = std::any_of(m_entries.begin(), m_entries.end(),
                                           [t = token](const Entry& e) { return e.token == t; });
            if (!alive)
                continue;
        }
        (*handler)(notification);
    }
}

NotificationObservation::NotificationObservation(const QString& name, NotificationCenter::Handler handler,
                                                 const void* sender, NotificationCenter& center)
    : m_center(&center)
    , m_token(center.addObserver(name, std::move(handler), sender))
{
}

NotificationObservation& NotificationObservation::operator=(NotificationObservation&& other) noexcept
{
    if (this != &other) {
        reset();
        m_center = other.m_center;
        m_token = other.m_token;
        other.m_center = nullptr;
        other.m_token = 0;
    }
    return *this;
}

void NotificationObservation::reset()
{
    if (m_center && m_token)
        m_center->removeObserver(m_token);
    m_center = nullptr;
    m_token = 0;
}

} // namespace tollvane
