#include "cleanup/DictationCleanupPool.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(DictationCleanupPool, ServesUpToItsCapThenWaitersInArrivalOrder)
{
    DictationCleanupPool pool(3);
    QList<int> started;
    for (int i = 0; i < 5; ++i)
        pool.acquire([&started, i] { started << i; });
    EXPECT_EQ(started, (QList<int> {0, 1, 2}));
    EXPECT_EQ(pool.waitingCount(), 2);
    pool.release();
    EXPECT_EQ(started, (QList<int> {0, 1, 2, 3}));
    EXPECT_EQ(pool.activeCount(), 3) << "the slot passes to the waiter";
    pool.release();
    EXPECT_EQ(started.back(), 4);
    pool.release();
    pool.release();
    pool.release();
    EXPECT_EQ(pool.activeCount(), 0);
    pool.release(); // one too many frees nothing further
    EXPECT_EQ(pool.activeCount(), 0);
}

TEST(DictationCleanupPool, TheLocalPoolHoldsOneAndTheOthersThree)
{
    EXPECT_EQ(&DictationCleanupPool::forProvider("ollama"), &DictationCleanupPool::sharedOllama());
    EXPECT_EQ(&DictationCleanupPool::forProvider("builtin"), &DictationCleanupPool::sharedOllama());
    EXPECT_EQ(&DictationCleanupPool::forProvider("claude"), &DictationCleanupPool::shared());
    EXPECT_EQ(&DictationCleanupPool::forProvider("Ollama"), &DictationCleanupPool::shared());
    EXPECT_EQ(DictationCleanupPool::sharedOllama().cap(), 1);
    EXPECT_EQ(DictationCleanupPool::shared().cap(), 3);

    DictationCleanupPool& local = DictationCleanupPool::sharedOllama();
    bool second = false;
    local.acquire([] {});
    local.acquire([&] { second = true; });
    EXPECT_FALSE(second);
    // The pools are independent: a cloud slot is free while the local one is held.
    bool cloud = false;
    DictationCleanupPool::shared().acquire([&] { cloud = true; });
    EXPECT_TRUE(cloud);
    DictationCleanupPool::shared().release();
    local.release();
    EXPECT_TRUE(second);
    local.release();
    EXPECT_EQ(local.activeCount(), 0);
}
