#pragma once

// Worker threads that live as long as the pool: a training splits its work over them
// for every single trial, tens of thousands of times, and starting and joining threads
// for each would cost more than the trial's work.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TWorkerPool {
public:
    // `threads` workers in all, at least one; the thread calling ForEach is one of them.
    explicit TWorkerPool(unsigned threads);
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    unsigned Size() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // Calls task(i, worker) once for every i in 0..count-1, spread over the workers,
    // and returns when every call has returned. worker is 0..Size()-1, and calls with
    // the same worker never run at once, so a task may use scratch space per worker.
    // The first exception a call throws is thrown again here, once all have stopped.
    void ForEach(std::size_t count, const std::function<void(std::size_t, unsigned)>& task);

private:
    void Serve(unsigned worker);
    void RunShare(unsigned worker);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    std::uint64_t generation_ = 0;  // counts the ForEach calls, so that a worker sees a new one
    bool stopping_ = false;
    unsigned running_ = 0;          // threads still working on the current ForEach
    const std::function<void(std::size_t, unsigned)>* task_ = nullptr;
    std::size_t count_ = 0;
    std::size_t chunk_ = 1;
    std::atomic<std::size_t> next_{0};  // the first index no worker has taken yet
    std::exception_ptr error_;
};
