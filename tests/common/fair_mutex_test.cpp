/*
 * Checks that the mutex is handed over in the order of asking, even to a thread that unlocks and
 * locks again at once. Each test holds the lock while other threads queue, then releases it and
 * compares the order in which they got in.
 */
#include "common/fair_mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

void wait_for_queue(common::FairMutex &mutex, std::uint64_t length) {
    while (mutex.queued() < length) std::this_thread::sleep_for(1ms);
}

TEST(FairMutex, AThreadAskingAgainQueuesBehindTheOnesWaiting) {
    common::FairMutex mutex;
    std::vector<int> order;
    mutex.lock();
    std::thread waiter([&] {
        std::lock_guard lock(mutex);
        order.push_back(1);
    });
    // The count includes the holder, so 2 means this thread plus one waiter.
    wait_for_queue(mutex, 2);
    // Released and asked for again at once, as a feeding loop does.
    mutex.unlock();
    mutex.lock();
    order.push_back(0);
    mutex.unlock();
    waiter.join();
    EXPECT_EQ(order, std::vector<int>({1, 0}));
    EXPECT_EQ(mutex.queued(), 0u);
}

TEST(FairMutex, ServesThreadsInTheOrderTheyAsked) {
    common::FairMutex mutex;
    std::vector<int> order;
    mutex.lock();
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
        // The next thread starts only once this one is queued, which fixes the expected order; for
        // i = 0 the length is 2, holder and first waiter.
        wait_for_queue(mutex, std::uint64_t(i) + 2);
    }
    mutex.unlock();
    for (auto &waiter : waiters) waiter.join();
    EXPECT_EQ(order, std::vector<int>({0, 1, 2, 3}));
}

}  // namespace
