#pragma once

// Answers the service has given, kept for as long as the log has not changed since.
//
// An answer is kept with the log's revision read before it was made: any wagon logged or
// corrected since, by this process or another one on the same store, raises the revision,
// and the answer is made again. An answer made while a change came in is kept under the
// older revision, so it is never given once that change is visible.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

class TAnswerCache {
public:
    using TAnswer = std::shared_ptr<const std::string>;

    // At most `capacity` answers (at least one); the one unused the longest goes first.
    explicit TAnswerCache(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

    // The answer kept for `key` when it was made at `revision`; none otherwise.
    TAnswer Find(const std::string& key, std::int64_t revision)
    {
        std::lock_guard lock(mutex_);
        const auto found = places_.find(key);
        if (found == places_.end() || found->second->Revision != revision)
            return nullptr;
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->Answer;
    }

    // Keeps `answer` for `key`, made at `revision`, in place of what was kept for it.
    void Keep(const std::string& key, std::int64_t revision, TAnswer answer)
    {
        std::lock_guard lock(mutex_);
        if (const auto found = places_.find(key); found != places_.end()) {
            // Of two answers made at once, the one of the later revision stays.
            if (found->second->Revision > revision)
                return;
            found->second->Revision = revision;
            found->second->Answer = std::move(answer);
            entries_.splice(entries_.begin(), entries_, found->second);
            return;
        }
        if (entries_.size() == capacity_) {
            places_.erase(entries_.back().Key);
            entries_.pop_back();
        }
        entries_.push_front({key, revision, std::move(answer)});
        places_.emplace(key, entries_.begin());
    }

private:
    struct TEntry {
        std::string Key;
        std::int64_t Revision = 0;
        TAnswer Answer;
    };

    const std::size_t capacity_;
    std::mutex mutex_;
    std::list<TEntry> entries_;  // the most recently used first
    std::unordered_map<std::string, std::list<TEntry>::iterator> places_;
};
