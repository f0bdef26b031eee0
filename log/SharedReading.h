#pragma once

// One reading of a value shared by every caller that asked for it while it was awaited.
//
// A caller is given the value of a reading begun after it called, never an older one, so
// it sees every change made before it asked; callers that arrive while a reading is under
// way wait for the next one together, and many callers at once cost one reading.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

template <typename T>
class TSharedReading {
public:
    explicit TSharedReading(std::function<T()> read) : read_(std::move(read)) {}

    // Throws what the reading threw, to the caller that made it; the others try again.
    T Get()
    {
        std::unique_lock lock(mutex_);
        const std::uint64_t wanted = begun_ + 1;  // the first reading to begin after this call
        for (;;) {
            if (finished_ >= wanted)
                return value_;
            if (!reading_)
                break;
            done_.wait(lock);
        }
        reading_ = true;
        const std::uint64_t mine = ++begun_;
        lock.unlock();
        try {
            T value = read_();
            lock.lock();
            value_ = std::move(value);
            finished_ = mine;
        } catch (...) {
            lock.lock();
            reading_ = false;
            done_.notify_all();
            throw;
        }
        reading_ = false;
        done_.notify_all();
        return value_;
    }

private:
    const std::function<T()> read_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool reading_ = false;
    std::uint64_t begun_ = 0;     // readings begun, one at a time
    std::uint64_t finished_ = 0;  // the latest reading that gave a value
    T value_{};
};
