/*
 * Drives RunOrdered with different item counts and worker counts, and checks which results come
 * out, in what order, on which thread and how the call ends. The tests pass it three callbacks:
 * one produces items, one works on an item and one receives the results. Counters, vectors and
 * latches captured by reference record what the callbacks saw, and the checks read them once the
 * call has returned or thrown. The last test covers WorkerCount alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/OrderedBatch.h"

namespace {

// A flag threads can wait on until another sets it.
class TLatch {
public:
    void Open()
    {
        {
            // The flag changes under the mutex so that a waiter cannot find it unset, miss the
            // notification and then sleep for good.
            const std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        // Several workers can wait on one latch, as in the stop test, so waking a single one would
        // leave the others asleep.
        opened_.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate handles spurious wakeups and lets a Wait that comes after Open return at
        // once, since nothing clears the flag.
        opened_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// The expected output of a batch: Indexes(3) is {0, 1, 2} and Indexes(0) is empty.
std::vector<std::size_t> Indexes(std::size_t count)
{
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < count; ++i)
        indexes.push_back(i);
    return indexes;
}

TEST(OrderedBatch, EveryResultOnceInOrderAndTheProducerNotAskedAfterItsEnd)
{
    struct TCase {
        unsigned jobs;
        std::size_t count;
    };
    for (const TCase& c : {TCase{1, 0}, TCase{4, 0}, TCase{1, 5}, TCase{2, 1}, TCase{3, 500}, TCase{16, 5}}) {
        SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", " + std::to_string(c.count) + " items");
        std::atomic<std::size_t> asked{0};
        std::atomic<std::size_t> worked{0};
        std::vector<std::size_t> emitted;
        // The producer keeps its position in the closure, hence the mutable lambda, and each case
        // starts with a new one.
        const bool completed = RunOrdered(
            [&, produce = IndexesBelow(c.count)]() mutable {
                ++asked;
                return produce();
            },
            c.jobs,
            [&](std::size_t i) {
                ++worked;
                // The factor tells results from items: item 3 becomes 30 and is recorded as 3,
                // while an item passed on without the work would be recorded as 0.
                return i * 10;
            },
            [&](std::size_t result) {
                emitted.push_back(result / 10);
                return true;
            });
        EXPECT_TRUE(completed);
        EXPECT_EQ(emitted, Indexes(c.count));
        EXPECT_EQ(worked, c.count);
        // The one extra call is the one that reports the end: 500 items take 501 calls, and a
        // second worker asking again after the end would make it 502.
        EXPECT_EQ(asked, c.count + 1);
    }
}

// Each item waits for the next one to finish, so they finish last to first; the results
// still leave first to last.
TEST(OrderedBatch, ItemsFinishingLastToFirstLeaveInOrder)
{
    constexpr std::size_t Count = 8;
    // A latch holds a mutex and can be neither copied nor moved, so the vector gets its full size
    // here and must not grow.
    std::vector<TLatch> finished(Count);
    std::mutex finishingMutex;
    std::vector<std::size_t> finishing;
    std::vector<std::size_t> emitted;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> emittedElsewhere{false};
    EXPECT_TRUE(RunOrdered(
        IndexesBelow(Count), Count,
        [&](std::size_t i) {
            // The last item waits for nothing and starts the chain. All eight items must be in
            // work at once, so with fewer than Count workers the chain would never start and the
            // test would hang.
            if (i + 1 < Count)
                finished[i + 1].Wait();
            {
                const std::lock_guard<std::mutex> lock(finishingMutex);
                finishing.push_back(i);
            }
            // Opened only after the item is recorded, or the item before it could enter the list
            // first.
            finished[i].Open();
            return i;
        },
        [&](std::size_t i) {
            // Once true it stays true, so a single result emitted off the calling thread is enough
            // to fail the test.
            emittedElsewhere = emittedElsewhere || std::this_thread::get_id() != caller;
            emitted.push_back(i);
            return true;
        }));
    EXPECT_EQ(finishing, std::vector<std::size_t>({7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(emitted, Indexes(Count));
    EXPECT_FALSE(emittedElsewhere);
}

// A failed write at the third result: nothing after it is emitted, the producer of a
// long batch is not drained, and no worker is still at work when the batch returns.
TEST(OrderedBatch, StoppingTakesNoMoreItemsAndJoinsTheWorkers)
{
    constexpr std::size_t Count = 1000000;
    constexpr std::size_t StopAt = 2;
    for (const unsigned jobs : {1u, 4u}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        std::atomic<std::size_t> asked{0};
        std::atomic<int> working{0};
        TLatch stopped;
        std::vector<std::size_t> emitted;
        const bool completed = RunOrdered(
            [&, produce = IndexesBelow(Count)]() mutable {
                ++asked;
                return produce();
            },
            jobs,
            [&](std::size_t i) {
                ++working;
                // The items after the stop are held until it, so that the workers are
                // busy with them when it comes.
                if (i > StopAt)
                    stopped.Wait();
                --working;
                return i;
            },
            [&](std::size_t i) {
                emitted.push_back(i);
                if (i < StopAt)
                    return true;
                // The latch must open before the callback returns: workers held in Wait could not
                // finish otherwise, and the batch could not join them.
                stopped.Open();
                return false;
            });
        EXPECT_FALSE(completed);
        EXPECT_EQ(working, 0);
        EXPECT_EQ(emitted, Indexes(StopAt + 1));
        // One worker makes the count exact: items 0, 1 and 2 are asked for and the third result
        // stops the batch. With four, how far the others got ahead varies, so only an upper bound
        // holds.
        if (jobs == 1)
            EXPECT_EQ(asked, StopAt + 1);
        else
            EXPECT_LT(asked, Count);
    }
}

TEST(OrderedBatch, WhatTheProducerOrTheWorkThrowsLeavesInItsTurn)
{
    constexpr std::size_t FaultAt = 3;
    for (const bool producerThrows : {true, false})
        for (const unsigned jobs : {1u, 4u}) {
            SCOPED_TRACE(std::string(producerThrows ? "producer" : "work") + " throws, jobs " + std::to_string(jobs));
            std::vector<std::size_t> emitted;
            const auto run = [&] {
                RunOrdered(
                    [&, produce = IndexesBelow(100)]() mutable {
                        const std::optional<std::size_t> item = produce();
                        // An empty optional compares unequal to any index, so the end of the items
                        // does not throw.
                        if (producerThrows && item == FaultAt)
                            throw std::runtime_error("no item");
                        return item;
                    },
                    jobs,
                    [&](std::size_t i) {
                        if (!producerThrows && i == FaultAt)
                            throw std::runtime_error("no result");
                        return i;
                    },
                    [&](std::size_t i) {
                        emitted.push_back(i);
                        return true;
                    });
            };
            EXPECT_THROW(run(), std::runtime_error);
            // Results 0, 1 and 2 come out before the exception. With four workers later items may
            // already be done, but they must not be emitted.
            EXPECT_EQ(emitted, Indexes(FaultAt));
        }
}

TEST(OrderedBatch, WorkersAreOnePerCoreForNoneAskedAndNeverMoreThanTheItems)
{
    // hardware_concurrency may return 0 when the number is not known.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    struct TCase {
        unsigned requested;
        std::optional<std::size_t> items;
        unsigned workers;
    };
    // No item count means no cap, and a count of 0 still gives one worker.
    for (const TCase& c : {TCase{0, std::nullopt, cores}, TCase{7, std::nullopt, 7}, TCase{7, 3, 3},
                           TCase{7, 0, 1}, TCase{0, 1, 1}, TCase{2, 1000, 2}}) {
        SCOPED_TRACE("requested " + std::to_string(c.requested));
        EXPECT_EQ(WorkerCount(c.requested, c.items), c.workers);
    }
}

} // namespace
