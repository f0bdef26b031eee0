#pragma once

// Server-Sent Events of the log: each wagon logged or corrected, as it happens.
//
// Each stream polls the log's changes rather than waiting for a signal from the writer:
// the watcher that logs wagons may be another process, or another machine sharing a
// PostgreSQL log.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <httplib.h>

#include "log/WagonLog.h"

struct TStreamTiming {
    std::chrono::milliseconds Poll{200};
    std::chrono::milliseconds Heartbeat{15000};
};

// The streams open at once, at most a limit: each holds one of the server's threads
// for as long as it is open.
class TStreamSlots {
public:
    explicit TStreamSlots(std::size_t limit);

    // A slot, held until the pointer is let go; none when all are taken.
    std::shared_ptr<void> TryTake();

private:
    const std::size_t limit_;
    std::shared_ptr<std::atomic<std::size_t>> taken_;
};

// Makes the response a stream of `event: wagon` for every change after `after`, each
// with its revision as its id, and a comment line when it has been quiet for a heartbeat.
// The stream ends when the client goes or the server stops; `slot` is held until then.
void StreamChanges(httplib::Response& response, TWagonLog& log, std::int64_t after, TStreamTiming timing,
                   std::shared_ptr<void> slot);
