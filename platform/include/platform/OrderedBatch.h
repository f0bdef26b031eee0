#pragma once

// A batch worked on by several threads whose results leave in the order of its items,
// each as soon as it and those before it are known: recognize's pictures, read's and
// wagons' frames, the frames a watcher reads. The items come from a producer called one
// call at a time, so that a video can be decoded frame after frame while its frames are
// read side by side.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// The worker threads a batch runs on: `requested`, or one per core for 0; one at the
// least, and never more than the batch's `items` when its length is known.
unsigned WorkerCount(unsigned requested, std::optional<std::size_t> items = std::nullopt);

// A producer of 0, 1, ..., count - 1: the items of a batch that indexes a list.
inline auto IndexesBelow(std::size_t count)
{
    return [count, next = std::size_t{0}]() mutable -> std::optional<std::size_t> {
        if (next == count)
            return std::nullopt;
        return next++;
    };
}

namespace ordered_batch {

// Threads that take the items of `next` in turn, run `work` on each and keep the results
// until they are taken in the items' order. Stopped and joined when it goes.
template <class TNext, class TWork>
class TWorkers {
public:
    using TItem = typename std::invoke_result_t<TNext&>::value_type;
    using TResult = std::invoke_result_t<TWork&, TItem&&>;

    TWorkers(TNext& next, TWork& work, unsigned jobs) : next_(next), work_(work)
    {
        try {
            for (unsigned j = 0; j < jobs; ++j)
                threads_.emplace_back([this] { Work(); });
        } catch (...) {  // no thread to be had: those started are not left running
            StopAndJoin();
            throw;
        }
    }

    ~TWorkers() { StopAndJoin(); }

    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;

    // The result of the item at `place` of the order, once it is known; none past the
    // last item. What work or next threw there is thrown here.
    std::optional<TResult> Take(std::size_t place)
    {
        std::unique_lock<std::mutex> lock(doneMutex_);
        typename std::map<std::size_t, TDone>::iterator known;
        ready_.wait(lock, [&] { return (known = done_.find(place)) != done_.end() || place == end_; });
        if (known == done_.end()) {
            if (endFault_)
                std::rethrow_exception(endFault_);
            return std::nullopt;
        }
        TDone done = std::move(known->second);
        done_.erase(known);
        if (done.Fault)
            std::rethrow_exception(done.Fault);
        return std::move(done.Result);
    }

private:
    struct TDone {
        std::optional<TResult> Result;
        std::exception_ptr Fault;  // what work threw instead
    };

    void StopAndJoin()
    {
        {
            const std::lock_guard<std::mutex> lock(takeMutex_);
            stopped_ = true;
        }
        for (std::thread& thread : threads_)
            thread.join();
    }

    void Work()
    {
        for (;;) {
            std::optional<TItem> item;
            std::size_t place = 0;
            {
                const std::lock_guard<std::mutex> lock(takeMutex_);
                if (stopped_)
                    return;
                std::exception_ptr fault;
                try {
                    item = next_();
                } catch (...) {
                    fault = std::current_exception();
                }
                if (!item) {  // the batch ends here: no thread asks the producer again
                    stopped_ = true;
                    {
                        const std::lock_guard<std::mutex> doneLock(doneMutex_);
                        end_ = taken_;
                        endFault_ = fault;
                    }
                    ready_.notify_all();
                    return;
                }
                place = taken_++;
            }
            TDone done;
            try {
                done.Result.emplace(work_(std::move(*item)));
            } catch (...) {
                done.Fault = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> lock(doneMutex_);
                done_.emplace(place, std::move(done));
            }
            ready_.notify_all();
        }
    }

    TNext& next_;
    TWork& work_;
    std::mutex takeMutex_;  // held while next_ is called; before doneMutex_ when both are
    bool stopped_ = false;  // no item is taken once set
    std::size_t taken_ = 0;
    std::mutex doneMutex_;
    std::condition_variable ready_;
    std::map<std::size_t, TDone> done_;  // by place: the results not yet taken
    std::optional<std::size_t> end_;     // the number of items, once next gave none
    std::exception_ptr endFault_;        // what next threw instead
    std::vector<std::thread> threads_;
};

} // namespace ordered_batch

// Runs `work` (TItem -> TResult) on `jobs` threads on each item that `next` (() ->
// std::optional<TItem>) gives until it gives none, and hands every result to `emit`
// (TResult&& -> bool) on the calling thread in the items' order. next is called under a
// lock, one call at a time, and never again after it gave none. Once emit returns false
// no item is taken, and the workers finish the items they hold and are joined before
// this returns false; true when every result was emitted. With one job all runs on the
// calling thread. An exception from next, work or emit ends the batch the same way and
// leaves from here, in its item's turn.
template <class TNext, class TWork, class TEmit>
bool RunOrdered(TNext next, unsigned jobs, TWork work, TEmit emit)
{
    if (jobs <= 1) {
        while (auto item = next())
            if (!emit(work(std::move(*item))))
                return false;
        return true;
    }
    ordered_batch::TWorkers<TNext, TWork> workers(next, work, jobs);
    for (std::size_t place = 0;; ++place) {
        auto result = workers.Take(place);
        if (!result)
            return true;
        if (!emit(std::move(*result)))
            return false;
    }
}
