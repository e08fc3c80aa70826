#include "copilot/agent/AgentStreamRelay.h"

#include "testing/VirtualClock.h"
#include "vault/notes/NoteNameText.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(AgentStreamRelay, ThrottlesPublicationsOnTheClock)
{
    auto clock = std::make_shared<test::VirtualClock>();
    QStringList published;
    AgentStreamRelay relay(0, [clock] { return clock->now(); }, [&](const QString& text) { published << text; });

    clock->advance(0.1);
    relay.relay(QStringLiteral("{\"answer\": \"0123456789"), false); // 0.1 s since the start: shown
    clock->advance(0.01);
    relay.relay(QStringLiteral("abcdefghij"), false); // 0.01 s later: held
    EXPECT_EQ(published, (QStringList{"0123456789"}));
    clock->advance(0.08);
    relay.relay(QString(), false); // the interval passed
    EXPECT_EQ(published.last(), QStringLiteral("0123456789abcdefghij"));
    relay.relay(QString(120, u'x'), false); // a burst goes out at once
    EXPECT_EQ(published.size(), 3);
    relay.relay(QStringLiteral("tail"), false);
    EXPECT_EQ(published.size(), 3);
    relay.relay(QString(), true); // the final growth is never held back
    EXPECT_TRUE(published.last().endsWith(QStringLiteral("tail")));
    EXPECT_EQ(published.size(), 4);
    relay.relay(QString(), true); // nothing new: nothing published
    EXPECT_EQ(published.size(), 4);

    relay.clearScreen(); // something was shown: cleared
    EXPECT_EQ(published.last(), QString());
    relay.clearScreen(); // nothing shown since: no call
    EXPECT_EQ(published.size(), 5);
    relay.relay(QStringLiteral("{\"tool\": \"list_recent\"}"), true); // a tool call shows nothing
    EXPECT_EQ(published.size(), 5);
}

// Growth split anywhere, inside a combining sequence, a flag pair or an emoji joined by ZWJ, counts as the whole
// text does; a text that shrank is counted afresh.
TEST(GrowingCharacterCount, CountsAsTheWholeTextForEverySplit)
{
    const QString texts[] = {
        QStringLiteral("plain words and more plain words"),
        QStringLiteral("cafe\u0301 n\u0303a\u0308\u0323 ok"),
        QStringLiteral("e\u0301e\u0301\u0301 \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7 \U0001F469\u200D\U0001F4BB done "
                       "\U0001F44D\U0001F3FD"),
    };
    for (const QString& text : texts) {
        for (const int step : {1, 2, 3, 5}) {
            GrowingCharacterCount counter;
            qsizetype previous = 0;
            for (qsizetype end = step; previous < text.size(); end += step) {
                const QString prefix = text.left(std::min(end, text.size()));
                EXPECT_EQ(counter.count(prefix, previous), NoteNameText::characterCount(prefix))
                    << prefix.toStdString() << " step " << step;
                previous = prefix.size();
            }
            const QString shorter = text.left(3);
            EXPECT_EQ(counter.count(shorter, text.size() + 1), NoteNameText::characterCount(shorter));
        }
    }
}

TEST(AgentTurnTiming, FormatsTheLatencyLine)
{
    EXPECT_EQ(AgentTurnTiming::logLine("ollama", {10.0, std::nullopt, 12.0}),
        QStringLiteral("\u23F1 agent (ollama): ttft n/a, total 2.00s"));
    EXPECT_EQ(AgentTurnTiming::logLine("claude", {10.0, 11.2344, 9.0}),
        QStringLiteral("\u23F1 agent (claude): ttft 1.23s, total 0.00s"));
}
