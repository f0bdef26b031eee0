#pragma once

#include <memory>
#include <mutex>

#include "LogDatabase.h"
#include "SharedReading.h"
#include "log/WagonLog.h"

// The wagon log over either store: its rules and its statements, written once. The
// database is brought to the schema before it is handed over.
class TDatabaseWagonLog final : public TWagonLog {
public:
    explicit TDatabaseWagonLog(std::unique_ptr<TLogDatabase> database);

    std::int64_t Add(const TNewWagon& wagon) override;
    std::vector<TLoggedWagon> List(const TWagonQuery& query) override;
    std::optional<TLoggedWagon> Get(std::int64_t id) override;
    std::optional<std::vector<unsigned char>> Crop(std::int64_t id) override;
    bool Correct(std::int64_t id, const TCorrection& correction) override;
    std::vector<TLoggedWagon> Changes(std::int64_t revision, std::size_t limit) override;
    std::int64_t LatestRevision() override;
    void Note(const TWatchEvent& event) override;
    std::vector<TWatchEvent> Events(std::size_t limit) override;

private:
    // Runs `work` in a transaction; an error says what was being done and in which log.
    void InTransaction(TAccess access, const char* doing, const std::function<void()>& work);
    std::int64_t ReadLatestRevision();

    std::mutex mutex_;  // one connection, one statement at a time
    std::unique_ptr<TLogDatabase> database_;
    // Asked before every answer the service keeps: the many callers at once share a query.
    TSharedReading<std::int64_t> latestRevision_{[this] { return ReadLatestRevision(); }};
};
