#include "ingest/IngestProviderRecovery.h"
#include "testing/TestEnv.h"

#include <QList>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;

TEST(IngestProviderRecovery, ADeferredCaptureIsRetriedOnceTheProviderAnswersAgain)
{
    QList<bool> answers {false, false, true};
    int probes = 0;
    int rescans = 0;
    IngestProviderRecovery recovery({[&](std::function<void(bool)> done) {
                                         ++probes;
                                         done(answers.value(probes - 1, true));
                                     },
                                        [&] { ++rescans; }},
        5, 40);
    // Nothing deferred: nothing asked.
    test::waitFor([] { return false; }, 50);
    EXPECT_EQ(probes, 0);

    // Deferred on the ingest queue's thread; the provider is down twice, then answers.
    std::thread([&] { recovery.captureDeferred(); }).join();
    ASSERT_TRUE(test::waitFor([&] { return rescans == 1; }, 5000));
    EXPECT_EQ(probes, 3);
    EXPECT_FALSE(recovery.isWaiting());
    // A second deferral while nothing waits starts again; another call finding the provider healthy ends the wait.
    answers = {false, false, false, false, false, false};
    probes = 0;
    recovery.captureDeferred();
    ASSERT_TRUE(test::waitFor([&] { return probes >= 1; }, 5000));
    EXPECT_EQ(rescans, 1);
    recovery.providerAnswered();
    EXPECT_EQ(rescans, 2);
    EXPECT_FALSE(recovery.isWaiting());
    recovery.providerAnswered();
    EXPECT_EQ(rescans, 2) << "nothing waits any more";
}
