// The per-thread work queue.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/exceptions.h"
#include "platform/work_queue.h"

using namespace vorlix;

TEST(WorkQueue, ThreadsHandWorkToTheOwner) {
    auto queue = TWorkQueue::Current();
    std::atomic<bool> sent{false};
    int ranOnOwner = 0;
    const std::thread::id owner = std::this_thread::get_id();
    std::thread worker([&] {
        EXPECT_TRUE(queue->Send([&] {
            if (std::this_thread::get_id() == owner) ++ranOnOwner;
        }));
        EXPECT_THROW(queue->Send([] { throw EInvalidOperation("boom"); }), EInvalidOperation);
        sent = true;
    });
    int ran = 0;
    while (!sent) ran += queue->WaitAndProcess(50);
    worker.join();
    EXPECT_EQ(ranOnOwner, 1);
    EXPECT_EQ(ran, 2);
    // Work sent by the owner to itself runs at once.
    int direct = 0;
    EXPECT_TRUE(queue->Send([&] { ++direct; }));
    EXPECT_EQ(direct, 1);
}

TEST(WorkQueue, CloseReleasesWaitingSenders) {
    auto queue = std::make_shared<TWorkQueue>();
    std::atomic<int> result{-1};
    // Whether Close comes before the send or while it waits, the sender is refused, never stuck.
    std::thread worker([&] { result = queue->Send([] {}) ? 1 : 0; });
    queue->Close();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(queue->Post([] {}));
}
