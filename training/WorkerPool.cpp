/*
 * Spreads indexed work over threads that sleep between calls. ForEach publishes a job under the
 * mutex and raises the generation; the caller and each woken thread then take chunks from a shared
 * atomic index until it passes the count. The last thread to finish wakes the caller.
 */
#include "training/WorkerPool.h"

#include <algorithm>

namespace {

// Chunks per worker: small enough that the workers finish together even when some run
// slower, large enough that taking one costs nothing next to its work.
constexpr std::size_t ChunksPerWorker = 32;

} // namespace

TWorkerPool::TWorkerPool(unsigned threads)
{
    // Starts at 1 because the caller is worker 0; for 0 or 1 threads nothing is started.
    for (unsigned worker = 1; worker < std::max(1u, threads); ++worker)
        threads_.emplace_back([this, worker] { Serve(worker); });
}

TWorkerPool::~TWorkerPool()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    started_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void TWorkerPool::ForEach(std::size_t count, const std::function<void(std::size_t, unsigned)>& task)
{
    {
        const std::lock_guard lock(mutex_);
        task_ = &task;
        count_ = count;
        // With 4 workers, 1000 items give chunks of 1000 / 128 = 7; 10 items would give 0, hence
        // the minimum of 1.
        chunk_ = std::max<std::size_t>(1, count / (Size() * ChunksPerWorker));
        next_ = 0;
        error_ = nullptr;
        running_ = static_cast<unsigned>(threads_.size());
        ++generation_;
    }
    started_.notify_all();
    RunShare(0);
    std::unique_lock lock(mutex_);
    // The task is held by pointer, so no thread may still be running it when this returns.
    finished_.wait(lock, [this] { return running_ == 0; });
    task_ = nullptr;
    if (error_)
        std::rethrow_exception(error_);
}

void TWorkerPool::Serve(unsigned worker)
{
    std::uint64_t served = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Comparing generations catches a job announced before this thread began waiting.
        started_.wait(lock, [&] { return stopping_ || generation_ != served; });
        if (stopping_)
            return;
        served = generation_;
        lock.unlock();
        RunShare(worker);
        lock.lock();
        if (--running_ == 0)
            finished_.notify_one();
    }
}

void TWorkerPool::RunShare(unsigned worker)
{
    try {
        for (;;) {
            const std::size_t begin = next_.fetch_add(chunk_);
            if (begin >= count_)
                return;
            const std::size_t end = std::min(count_, begin + chunk_);
            for (std::size_t i = begin; i < end; ++i)
                (*task_)(i, worker);
        }
    } catch (...) {
        const std::lock_guard lock(mutex_);
        if (!error_)
            error_ = std::current_exception();
        next_ = count_;  // the others stop at their next chunk
    }
}
