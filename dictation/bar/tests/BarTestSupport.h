#pragma once
#include "dictation/bar/BarScheduler.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <algorithm>
#include <vector>

namespace tollvane::test {

// A bar clock that moves only when the test says: advance() runs every pending call whose time has come, in
// time order, and calls scheduled while running that are due too.
class ManualBarScheduler final : public BarScheduler {
public:
    explicit ManualBarScheduler(QDateTime start = QDateTime(QDate(2025, 3, 4), QTime(9, 0), Qt::UTC))
        : m_now(std::move(start))
    {
    }
    QDateTime now() const override { return m_now; }
    void after(double seconds, QObject* context, std::function<void()> action) override
    {
        m_pending.push_back({m_now.addMSecs(qint64(seconds * 1000)), m_sequence++, context, std::move(action)});
    }
    void advance(double seconds)
    {
        const QDateTime end = m_now.addMSecs(qint64(seconds * 1000));
        for (;;) {
            auto next = std::min_element(m_pending.begin(), m_pending.end(),
                [](const auto& a, const auto& b) { return a.at != b.at ? a.at < b.at : a.sequence < b.sequence; });
            if (next == m_pending.end() || next->at > end)
                break;
            Pending due = std::move(*next);
            m_pending.erase(next);
            m_now = due.at;
            if (due.context)
                due.action();
        }
        m_now = end;
    }
    size_t pendingCount() const { return m_pending.size(); }

private:
    struct Pending {
        QDateTime at;
        quint64 sequence;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    QDateTime m_now;
    quint64 m_sequence = 0;
    std::vector<Pending> m_pending;
};

// Clears the bar's preferences so each test starts from a fresh install.
inline void clearBarPrefs()
{
    for (const char* key :
        {PrefsKey::hudCollapsed, PrefsKey::hudSurfaceMode, PrefsKey::hudDockEdge, PrefsKey::hudTabPlate})
        Prefs::d().remove(QString::fromLatin1(key));
    Prefs::d().remove(QStringLiteral("panelOrigin.hud"));
    Prefs::d().remove(QStringLiteral("hudDockEdge.wayland"));
    Prefs::d().remove(QStringLiteral("panelOrigin.hud.wayland"));
}

} // namespace tollvane::test
