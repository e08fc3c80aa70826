#include "cleanup/tests/CleanupTestSupport.h"
#include "dictation/EarlyCleanupSession.h"

#include <map>

using namespace tollvane;

namespace {

// Time that moves only when the test says: events run in time order, ties in the order scheduled.
class VirtualClock {
public:
    double now() const { return m_now; }
    void after(double seconds, std::function<void()> work)
    {
        m_events.emplace(std::make_pair(m_now + seconds, m_seq++), std::move(work));
    }
    void advanceTo(double t)
    {
        while (!m_events.empty() && m_events.begin()->first.first <= t) {
            auto node = m_events.extract(m_events.begin());
            m_now = node.key().first;
            node.mapped()();
        }
        m_now = t;
    }
    void runAll() { advanceTo(1e9); }

private:
    double m_now = 0;
    long m_seq = 0;
    std::map<std::pair<double, long>, std::function<void()>> m_events;
};

// A cloud provider that answers every window after a fixed latency of virtual time.
CleanupCompletions fixedLatencyProvider(VirtualClock& clock, double latency, int& calls)
{
    CleanupCompletions c;
    c.openRouterComplete = [&clock, latency, &calls](const QString&, const QString& user, TextCompletion done) {
        ++calls;
        clock.after(latency, [done, user] { done(user.trimmed()); });
    };
    return c;
}

// One settled chunk a second, 80 characters each: a fast, long dictation.
QString chunk(int second)
{
    return QStringLiteral("At second %1 the speaker said this sentence.")
               .arg(second, 2, 10, QChar(u'0'))
               .leftJustified(79, u' ')
               .replace(QStringLiteral("  "), QStringLiteral(" z"))
               .trimmed()
        + u'.';
}

class EarlyCleanupTimingTest : public test::PrefsFixture { };

} // namespace

TEST_F(EarlyCleanupTimingTest, ALongDictationIsCleanedWithinOneWindowLatencyOfTheRelease)
{
    setPref("cleanupProvider", "openrouter");
    constexpr double latency = 4.0;
    constexpr double release = 60.0;
    VirtualClock clock;
    int calls = 0;
    EarlyCleanupSession session(fixedLatencyProvider(clock, latency, calls));

    QStringList chunks;
    bool badge = false;
    for (int second = 1; second <= 60; ++second) {
        clock.advanceTo(second);
        chunks << chunk(second);
        session.spawnIfEligible(chunks, {}, std::nullopt, badge);
    }
    ASSERT_GE(session.earlyCleanup().frozenWindows.size(), 2) << "windows were cleaned while speaking";

    clock.advanceTo(release);
    const QString text = EarlyCleanup::joinCollapsingWhitespace(chunks);
    std::optional<double> finishedAt;
    std::optional<EarlyCleanupSession::Released> released;
    session.release(text, CleanupPlan::decide(CleanupIntensity::standard, QStringLiteral("openrouter")), {},
        [&](EarlyCleanupSession::Released r) {
            released = r;
            finishedAt = clock.now();
        });
    clock.runAll();
    ASSERT_TRUE(finishedAt);
    EXPECT_TRUE(released->usedEarlyResults);
    EXPECT_FALSE(released->joined.fellBack);
    EXPECT_EQ(released->windows.join(QString()), text);
    EXPECT_LE(*finishedAt - release, latency) << "one window's latency after the release, not one per window";

    // The same text cleaned only at release needs more than one round of the pool.
    int lateCalls = 0;
    VirtualClock lateClock;
    lateClock.advanceTo(release);
    std::optional<double> lateFinish;
    CleanupRouting::cleaned({text, {}, "openrouter", "", ""}, fixedLatencyProvider(lateClock, latency, lateCalls),
        [&](CleanupRouting::Outcome) { lateFinish = lateClock.now(); });
    lateClock.runAll();
    ASSERT_TRUE(lateFinish);
    EXPECT_GT(lateCalls, 3);
    EXPECT_GE(*lateFinish - release, 2 * latency);
    EXPECT_EQ(DictationCleanupPool::shared().activeCount(), 0);
}
